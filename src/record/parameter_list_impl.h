#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "record/held_text.h"
#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic {

// What a parameter list holds. A parsed value longer than a short text may stay where
// it lies in the received text until first read: the list then shares that text,
// whose bytes never change under it (HeldText), and keeps the value's place in it.
//
// A read through a const member may copy such a value out of the text, and build the
// index of names: both give every reader exactly what it would have read otherwise,
// and both happen under `read_lock_`, published by a release store of the column's
// `held` (or of `indexed_`) that readers load with acquire. So const reads of one list
// may run on several threads at once, as const reads of a standard container may; a
// change through a non-const member still needs the list to itself. A copy shares
// nothing with its source: its values are copied out of the text.
struct ParameterList::Impl {
  // Where a parsed value lies in the text it was parsed from, its escapes not yet
  // reverted, when `held`; the value is copied out of that text when first read.
  struct ValueSpan {
    size_t start = 0;
    size_t size = 0;
    bool held = false;
  };

  Impl() { ClearParameters(); }
  Impl(const Impl& other);
  Impl& operator=(const Impl& other);
  Impl(Impl&&) noexcept = default;
  Impl& operator=(Impl&&) noexcept = default;

  int32_t Columns() const { return static_cast<int32_t>(names_.size()); }

  void ClearParameters();
  void SetParameterValue(std::string_view name, const Variant& value);
  std::string GetParameterValue(std::string_view name);
  void GetParametersList(TextArray& list);
  void SetParametersList(const TextArray& list);
  const std::string& Name(int32_t column) const;
  const std::string& Value(int32_t column);

  // Appends a column when the last one is named, then fills the last one.
  void StoreParsed(std::string name, std::string value) {
    StoreParsedColumn(std::move(name), std::move(value), ValueSpan{});
  }
  // Used by the parsers: replaces the list by the parameters `next(name, value, span)`
  // gives, one per call until it returns false (when it returns true it writes the
  // name and either the value or, for a value left in `held`'s text, its span;
  // nothing otherwise), reusing the storage of the texts the list held. One whose name
  // comes out empty is overwritten by the next, as an empty-named last column is free.
  // The list shares `held`'s text while a value is left in it (none for a null `held`).
  template <typename Next>
  void StoreParsed(const HeldText* held, Next&& next) {
    BeginParsed();
    size_t filled = 0;  // columns holding a parameter
    try {
      StoreParsedColumns(next, filled);
    } catch (...) {
      EndParsed(filled, held);  // every span kept lies in `held`
      throw;
    }
    EndParsed(filled, held);
  }
  // The same, adding to the parameters the list holds.
  template <typename Next>
  void AppendParsed(const HeldText* held, Next&& next) {
    HoldText(held);
    std::string name;
    std::string value;
    ValueSpan span;
    try {
      while (next(name, value, span)) StoreParsedColumn(std::move(name), std::move(value), span);
    } catch (...) {
      EndAppended(held);
      throw;
    }
    EndAppended(held);
  }

  int32_t rows_ = 2;
  std::vector<std::string> names_;
  // A value whose span is held is in held_text_ and copied into values_ when first read.
  std::vector<std::string> values_;
  std::vector<ValueSpan> spans_;                      // one per column
  size_t held_values_ = 0;                            // spans held
  std::shared_ptr<const std::string> held_text_;      // what they lie in, while any is
  std::vector<std::vector<std::string>> extra_rows_;  // rows 3..R per column, rarely used
  // Match key (upper case, blanks stripped) -> first column (0-based) carrying it.
  // Built on the first lookup after a bulk change, then kept up to date.
  std::unordered_map<std::string, int32_t> first_column_;
  bool indexed_ = false;

 private:
  // A lock that each list has of its own (a copy or a move of the list gets a new one):
  // a flag, since it is taken once per value copied out and almost never waited for.
  struct ReadLock {
    ReadLock() = default;
    ReadLock(const ReadLock&) {}
    ReadLock& operator=(const ReadLock&) { return *this; }
    ReadLock(ReadLock&&) noexcept {}
    ReadLock& operator=(ReadLock&&) noexcept { return *this; }

    void lock() {
      while (locked.exchange(true, std::memory_order_acquire)) {
        while (locked.load(std::memory_order_relaxed)) std::this_thread::yield();
      }
    }
    void unlock() { locked.store(false, std::memory_order_release); }

    std::atomic<bool> locked{false};
  };
  // Serialises what const reads change: copies out of the held text, the name index.
  mutable ReadLock read_lock_;

  // Whether the value of `column` is still a span, as a const reader sees it.
  bool Held(size_t column) const {
    return std::atomic_ref<bool>(const_cast<bool&>(spans_[column].held))
        .load(std::memory_order_acquire);
  }
  // Copies `other` with every held value copied out of its text (`other` unchanged).
  void CopyFrom(const Impl& other);

  template <typename Next>
  void StoreParsedColumns(Next& next, size_t& filled) {
    for (;;) {
      const size_t column = filled > 0 && names_[filled - 1].empty() ? filled - 1 : filled;
      // A free column overwritten gives up the span it had.
      const bool was_held = column < filled && spans_[column].held;
      if (column < names_.size()) {
        if (!next(names_[column], values_[column], spans_[column])) break;
      } else {
        // A column is added for a parameter that comes, not before asking for one.
        std::string name;
        std::string value;
        ValueSpan span;
        if (!next(name, value, span)) break;
        names_.push_back(std::move(name));
        values_.push_back(std::move(value));
        spans_.push_back(span);
      }
      if (was_held) --held_values_;
      if (spans_[column].held) ++held_values_;
      filled = column + 1;
    }
  }
  // The walk limit of a lookup or update: fails with 6 when the list is too long to
  // walk, or when no column matched and the walk would step past column 32767.
  void CheckWalk(bool matched) const;
  // Index of the first column whose match key is `key`, or -1.
  int32_t FindKey(const std::string& key);
  // Appends an empty column (with empty extra rows when the table has them).
  void AppendColumn();
  // Sets the name of the last column, which is free (empty-named), keeping the key index.
  void NameLastColumn(std::string name);
  // A parse replaces the whole table; it ends with `columns` filled (0: the empty list).
  void BeginParsed();
  void EndParsed(size_t columns, const HeldText* held);
  // Ends an append: the list shares `held`'s text exactly while a span is held, every
  // span then lying in it (a column overwritten may have given up the last one before).
  void EndAppended(const HeldText* held);
  void StoreParsedColumn(std::string name, std::string value, ValueSpan span);
  // Shares `held`'s text for spans about to be stored (none for a null `held`); spans
  // into another text are copied out first.
  void HoldText(const HeldText* held);
  // Copies out the value of `column` (0-based) if it is still a span.
  void CopyOut(size_t column) {
    if (Held(column)) CopyOutHeld(column);
  }
  // Under read_lock_; the column's span is given up last, with a release store.
  void CopyOutHeld(size_t column);
  // Forgets the span of `column` (0-based), whose value is about to be replaced.
  void DropSpan(size_t column);
  void DropSpans();
  // Builds the key index when a bulk change (a parse, a whole table) left it unbuilt.
  void EnsureIndex();
};

// The parsers' way to a list's contents.
struct ParameterListAccess {
  static ParameterList::Impl& Of(ParameterList& list) { return *list.impl_; }
  static const ParameterList::Impl& Of(const ParameterList& list) { return *list.impl_; }
};

}  // namespace zorvanetic
