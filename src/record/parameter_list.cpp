#include "zorvanetic/record/parameter_list.h"

#include <algorithm>
#include <utility>

#include "record/parameter_list_impl.h"
#include "record/text_copy.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/line_text.h"

namespace zorvanetic {

namespace {

std::string MatchKey(std::string_view name) {
  return std::string(text::StripBlanks(text::UpperCase(name)));
}

[[noreturn]] void OutOfRange() { throw Error(ErrorCode::kSubscriptOutOfRange); }

}  // namespace

void ParameterList::Impl::ClearParameters() {
  rows_ = 2;
  names_.assign(1, std::string());
  values_.assign(1, std::string());
  DropSpans();
  extra_rows_.clear();
  first_column_.clear();
  indexed_ = false;
}

void ParameterList::Impl::CheckWalk(bool matched) const {
  if (Columns() > kMaxColumns) throw Error(ErrorCode::kOverflow);
  if (!matched && Columns() == kMaxColumns) throw Error(ErrorCode::kOverflow);
}

int32_t ParameterList::Impl::FindKey(const std::string& key) {
  EnsureIndex();
  auto it = first_column_.find(key);
  return it == first_column_.end() ? -1 : it->second;
}

void ParameterList::Impl::AppendColumn() {
  names_.emplace_back();
  values_.emplace_back();
  spans_.emplace_back();
  if (rows_ > 2) extra_rows_.emplace_back(static_cast<size_t>(rows_ - 2));
  if (indexed_) first_column_.try_emplace(std::string(), Columns() - 1);
}

void ParameterList::Impl::NameLastColumn(std::string name) {
  if (!indexed_) {
    names_.back() = std::move(name);
    return;
  }
  const int32_t last = Columns() - 1;
  auto free_key = first_column_.find(std::string());
  if (free_key != first_column_.end() && free_key->second == last) first_column_.erase(free_key);
  first_column_.try_emplace(MatchKey(name), last);
  names_.back() = std::move(name);
}

void ParameterList::Impl::SetParameterValue(std::string_view name, const Variant& value) {
  CheckLineText(name);
  if (Columns() > kMaxColumns) throw Error(ErrorCode::kOverflow);
  const int32_t column = FindKey(MatchKey(name));
  CheckWalk(column >= 0);
  if (rows_ < 2) OutOfRange();
  if (column >= 0) {
    std::string text = TextForm(value);
    DropSpan(static_cast<size_t>(column));
    values_[column] = std::move(text);
    return;
  }
  if (!names_.back().empty()) AppendColumn();
  // A value without a text form fails here, the column named and its old value kept.
  NameLastColumn(std::string(name));
  std::string text = TextForm(value);
  DropSpan(names_.size() - 1);
  values_.back() = std::move(text);
}

std::string ParameterList::Impl::GetParameterValue(std::string_view name) {
  if (Columns() > kMaxColumns) throw Error(ErrorCode::kOverflow);
  const int32_t column = FindKey(MatchKey(name));
  CheckWalk(column >= 0);
  if (column < 0) return std::string();
  if (rows_ < 2) OutOfRange();
  CopyOut(static_cast<size_t>(column));
  return values_[column];
}

void ParameterList::Impl::GetParametersList(TextArray& list) {
  if (Columns() > kMaxColumns) throw Error(ErrorCode::kOverflow);
  list.Redim({{1, rows_}, {1, Columns()}});
  for (int32_t c = 1; c <= Columns(); ++c) {
    list.At(1, c) = names_[c - 1];
    if (rows_ < 2) continue;
    CopyOut(static_cast<size_t>(c - 1));
    list.At(2, c) = values_[c - 1];
    for (int32_t r = 3; r <= rows_; ++r) list.At(r, c) = extra_rows_[c - 1][r - 3];
  }
}

void ParameterList::Impl::SetParametersList(const TextArray& list) {
  if (list.Dimensions() != 2) OutOfRange();
  if (list.LowerBound(1) > 1 || list.LowerBound(2) > 1) OutOfRange();
  const int32_t rows = list.UpperBound(1);
  const int32_t columns = list.UpperBound(2);
  if (rows < 2 || columns < 1) OutOfRange();
  for (int32_t c = 1; c <= columns; ++c) CheckLineText(list.At(1, c));

  std::vector<std::string> names(columns);
  std::vector<std::string> values(columns);
  std::vector<std::vector<std::string>> extra;
  if (rows > 2) extra.resize(columns);
  for (int32_t c = 1; c <= columns; ++c) {
    names[c - 1] = list.At(1, c);
    values[c - 1] = list.At(2, c);
    if (rows <= 2) continue;
    extra[c - 1].reserve(rows - 2);
    for (int32_t r = 3; r <= rows; ++r) extra[c - 1].push_back(list.At(r, c));
  }
  rows_ = rows;
  names_ = std::move(names);
  values_ = std::move(values);
  DropSpans();
  extra_rows_ = std::move(extra);
  first_column_.clear();
  indexed_ = false;
}

void ParameterList::Impl::EnsureIndex() {
  std::atomic_ref<bool> indexed(indexed_);
  if (indexed.load(std::memory_order_acquire)) return;
  const std::lock_guard<ReadLock> lock(read_lock_);
  if (indexed.load(std::memory_order_relaxed)) return;  // another reader built it
  first_column_.clear();
  first_column_.reserve(names_.size());
  for (int32_t c = 0; c < Columns(); ++c) first_column_.try_emplace(MatchKey(names_[c]), c);
  indexed.store(true, std::memory_order_release);
}

ParameterList::Impl::Impl(const Impl& other) { CopyFrom(other); }

ParameterList::Impl& ParameterList::Impl::operator=(const Impl& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void ParameterList::Impl::CopyFrom(const Impl& other) {
  const std::lock_guard<ReadLock> lock(other.read_lock_);
  rows_ = other.rows_;
  names_ = other.names_;
  values_ = other.values_;
  extra_rows_ = other.extra_rows_;
  first_column_ = other.first_column_;
  indexed_ = other.indexed_;
  spans_.assign(names_.size(), ValueSpan{});
  held_values_ = 0;
  held_text_.reset();
  for (size_t c = 0; other.held_values_ > 0 && c < other.spans_.size(); ++c) {
    const ValueSpan& span = other.spans_[c];
    if (!span.held) continue;
    record::SetValue(values_[c],
                     std::string_view(other.held_text_->data() + span.start, span.size));
  }
}

const std::string& ParameterList::Impl::Name(int32_t column) const {
  if (column < 1 || column > Columns()) OutOfRange();
  return names_[column - 1];
}

const std::string& ParameterList::Impl::Value(int32_t column) {
  if (column < 1 || column > Columns() || rows_ < 2) OutOfRange();
  CopyOut(static_cast<size_t>(column - 1));
  return values_[column - 1];
}

void ParameterList::Impl::StoreParsedColumn(std::string name, std::string value, ValueSpan span) {
  if (names_.back().empty()) {
    // The free column's span is given up, not its text: the span stored next may lie
    // in the same text, which the append's end then keeps.
    ValueSpan& free_span = spans_.back();
    if (free_span.held) --held_values_;
    free_span.held = false;
  } else {
    AppendColumn();
  }
  NameLastColumn(std::move(name));
  values_.back() = std::move(value);
  spans_.back() = span;
  if (span.held) ++held_values_;
}

void ParameterList::Impl::BeginParsed() {
  rows_ = 2;
  extra_rows_.clear();
  if (!first_column_.empty()) first_column_.clear();  // clearing costs even when empty
  indexed_ = false;
  held_values_ = 0;  // the spans of the columns the parse fills are counted anew
}

void ParameterList::Impl::EndParsed(size_t columns, const HeldText* held) {
  const size_t kept = std::max<size_t>(columns, 1);
  names_.resize(kept);
  values_.resize(kept);
  spans_.resize(kept);
  if (columns == 0) {
    names_[0].clear();
    values_[0].clear();
    spans_[0] = {};
  }
  if (held_values_ == 0) {
    held_text_.reset();
  } else if (held_text_.get() != &held->str()) {
    held_text_ = held->Share();
  }
}

void ParameterList::Impl::EndAppended(const HeldText* held) {
  if (held_values_ == 0) {
    held_text_.reset();
  } else if (held_text_.get() != &held->str()) {
    held_text_ = held->Share();
  }
}

void ParameterList::Impl::HoldText(const HeldText* held) {
  if (held == nullptr || held_text_.get() == &held->str()) return;
  for (size_t c = 0; held_values_ > 0 && c < spans_.size(); ++c) CopyOut(c);
  held_text_ = held->Share();
}

void ParameterList::Impl::CopyOutHeld(size_t column) {
  const std::lock_guard<ReadLock> lock(read_lock_);
  ValueSpan& span = spans_[column];
  if (!span.held) return;  // another reader copied it out
  record::SetValue(values_[column], std::string_view(held_text_->data() + span.start, span.size));
  if (--held_values_ == 0) held_text_.reset();
  std::atomic_ref<bool>(span.held).store(false, std::memory_order_release);
}

void ParameterList::Impl::DropSpan(size_t column) {
  ValueSpan& span = spans_[column];
  if (!span.held) return;
  span.held = false;
  if (--held_values_ == 0) held_text_.reset();
}

void ParameterList::Impl::DropSpans() {
  spans_.assign(names_.size(), ValueSpan{});
  held_values_ = 0;
  held_text_.reset();
}

ParameterList::ParameterList() : impl_(std::make_unique<Impl>()) {}
ParameterList::~ParameterList() = default;
ParameterList::ParameterList(const ParameterList& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}
ParameterList& ParameterList::operator=(const ParameterList& other) {
  if (this != &other) *impl_ = *other.impl_;
  return *this;
}
ParameterList::ParameterList(ParameterList&& other) : impl_(std::make_unique<Impl>()) {
  impl_.swap(other.impl_);
}
ParameterList& ParameterList::operator=(ParameterList&& other) {
  if (this != &other) {
    *impl_ = std::move(*other.impl_);
    other.impl_->ClearParameters();
  }
  return *this;
}

void ParameterList::ClearParameters() { impl_->ClearParameters(); }
void ParameterList::SetParameterValue(std::string_view name, const Variant& value) {
  impl_->SetParameterValue(name, value);
}
// The first read of a value left in the received text copies it out of the text into
// this list's own storage: what any reader, of this list or a copy, sees is the same,
// and readers on several threads at once copy it out once (parameter_list_impl.h).
std::string ParameterList::GetParameterValue(std::string_view name) const {
  return impl_->GetParameterValue(name);
}
void ParameterList::GetParametersList(TextArray& list) const { impl_->GetParametersList(list); }
void ParameterList::SetParametersList(const TextArray& list) { impl_->SetParametersList(list); }
int32_t ParameterList::Rows() const { return impl_->rows_; }
int32_t ParameterList::Columns() const { return impl_->Columns(); }
const std::string& ParameterList::Name(int32_t column) const { return impl_->Name(column); }
const std::string& ParameterList::Value(int32_t column) const { return impl_->Value(column); }

}  // namespace zorvanetic
