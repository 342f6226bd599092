#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>

#include "record/bytes.h"
#include "record/message_fields.h"

namespace zorvanetic::record {

// Where the first line that starts with a given marker holds its value: from
// `start` (just after the marker) to `end` (the CR of the line's CR LF, or npos
// when the line has none). `start` is npos when no line starts with the marker.
struct LineValue {
  size_t start = std::string_view::npos;
  size_t end = std::string_view::npos;

  bool Found() const { return start != std::string_view::npos; }
  bool Complete() const { return Found() && end != std::string_view::npos; }
};

// Whether `text` starts with the version key compared per character after
// upper-casing; `*length` gets the bytes matched.
bool StartsWithVersionKey(std::string_view text, size_t* length);

// One pass over a message, resumed where it stopped when the message grows at its
// end. For every line that follows a CR LF it finds whether the line starts
// (compared per character after upper-casing) with a key of the table or with a
// parameter marker, keeping the first such line of each: the line a search of the
// whole text for CR LF + marker finds. Lines are found with memchr and looked at
// only through their first characters. Keys are looked for until each is found;
// parameters are handed out in number order as soon as both lines of the next one
// are complete, so that the parser copies a value while its line is fresh, and only
// the lines of parameters not handed out yet are kept. When the text grows, its last
// line, which may have been incomplete, is looked at again; every earlier line is
// final.
class MessageIndex {
 public:
  static constexpr size_t kMaxKeys = kMaxParsedKeys;

  // Key k is looked for when bit k of `look_for` is set (keys past the first kMaxKeys
  // never are). Nothing is indexed yet.
  MessageIndex(std::string_view text, std::span<const PreparedKey> keys, uint32_t look_for);

  // `text` is the text given before with more appended; `keys` the same table.
  void Extend(std::string_view text, std::span<const PreparedKey> keys);
  size_t TextSize() const { return text_.size(); }

  // Where the first CR LF of the text is, or npos.
  size_t FirstLineEnd();
  // Indexes the lines after the first until every key is found on a complete line,
  // or to the end of the text; true when every key is found so (they are then final).
  bool FindKeys();
  LineValue Key(size_t k) const {
    return (found_keys_ >> k & 1) != 0 ? LineValue{found_starts_[k], found_ends_[k]} : LineValue{};
  }

  // The lines of one parameter.
  struct Parameter {
    LineValue name;
    LineValue value;
    bool Complete() const { return name.Complete() && value.Complete(); }
  };

  // The next parameter in number order, from 1, whose name and value lines are both
  // there and complete, indexing further lines as needed; null when the text holds
  // none yet. What it hands out is final, and stays where it points until the next call.
  const Parameter* NextParameter();
  int32_t ParametersHandedOut() const { return handed_out_; }

 private:
  // The next line to index, and where its CR LF is looked for next.
  struct Cursor {
    size_t line_start = std::string_view::npos;
    size_t search_from = 0;
  };

  // Whether lines past the first can be indexed: the first is complete, and the last
  // one indexed was.
  bool CanIndex() const { return first_line_end_ != std::string_view::npos && !open_; }
  // Indexes the line at `at` (CanIndex() holds) and moves it on; false when there is
  // none, or when it has no CR LF yet, so that nothing after it can be indexed. The
  // loops over lines keep their cursor apart from the index, where the writes of what
  // each line gave would make it be read back from memory.
  bool IndexNextLine(Cursor& at);
  // Undoes what the last, incomplete line gave, so that it can be looked at again.
  void ForgetOpenLine();
  void IndexLine(size_t start, size_t end);
  // Key k starts the line if it does; its first `known` bytes are known to match.
  void IndexKey(int k, size_t start, size_t end, size_t known);
  void IndexParameter(size_t start, size_t end);
  // The kept lines of parameter `number`, which is not handed out yet.
  Parameter& Pending(int32_t number);

  std::string_view text_;
  std::span<const PreparedKey> keys_;
  uint32_t unfound_ = 0;     // bit k: key k is still looked for
  uint32_t found_keys_ = 0;  // bit k: key k was found, on the line found_starts_[k] gives
  // Where the line of each found key holds its value; set for the found keys only,
  // since clearing them all would cost a good part of the parse of a small message.
  size_t found_starts_[kMaxKeys];
  size_t found_ends_[kMaxKeys];

  int32_t handed_out_ = 0;
  // Parameter handed_out_ + 1 is indexed into one slot while the other holds the one
  // handed out last: handing it out copies nothing, since a copy of lines just
  // written would wait for every write before it to reach the cache (a value copied
  // into memory not yet cached, at 16 MiB).
  std::array<Parameter, 2> slots_{};
  size_t next_slot_ = 0;
  Parameter& next() { return slots_[next_slot_]; }
  // Parameters handed_out_ + 2 on, seen out of order, by number: only those whose
  // lines came are kept, so a far number costs what its line does. Made when first
  // needed: most messages bring their parameters in order.
  std::unique_ptr<std::unordered_map<int32_t, Parameter>> later_;

  size_t first_line_end_ = std::string_view::npos;
  Cursor cursor_;
  // The line at cursor_.line_start was indexed without a CR LF; what it gave.
  bool open_ = false;
  uint32_t open_keys_ = 0;      // bit k: key k
  int32_t open_parameter_ = 0;  // its number, 0 for none
  bool open_parameter_is_name_ = false;
};

}  // namespace zorvanetic::record
