#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "record/message_parser.h"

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

// An ASCII marker of at most kLongest bytes prepared for comparing eight bytes at a
// time: per word, its bytes with letters in lower case, the bits that fold a
// letter's case, and the bytes that belong to it.
struct FoldedKey {
  static constexpr size_t kLongest = 32;
  static constexpr size_t kWords = kLongest / 8;

  constexpr FoldedKey() = default;
  constexpr explicit FoldedKey(std::string_view key) : size(key.size()) {
    for (size_t i = 0; i < size; ++i) {
      unsigned char c = static_cast<unsigned char>(key[i]);
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      text[i] = c;
      if (letter) c |= 0x20;
      const size_t shift = 8 * (i % 8);
      lower[i / 8] |= uint64_t{c} << shift;
      fold[i / 8] |= uint64_t{letter ? 0x20u : 0u} << shift;
      care[i / 8] |= uint64_t{0xFF} << shift;
    }
  }

  size_t size = 0;
  std::array<unsigned char, kLongest> text{};
  std::array<uint64_t, kWords> lower{};
  std::array<uint64_t, kWords> fold{};
  std::array<uint64_t, kWords> care{};
};

// One pass over a message that finds, for every line that follows a CR LF, whether
// it starts (compared per character after upper-casing) with a key of the table or
// with a parameter marker, keeping the first such line of each. Looking a marker up
// here gives the same line as searching the whole text for CR LF + marker. Lines
// are found with memchr; a line is looked at only through its first characters,
// and once every key is found only parameter lines are. When the text grows at its
// end, Extend indexes only what it gained: the last line, which may have been
// incomplete, is looked at again, every earlier line is final.
class MessageIndex {
 public:
  static constexpr size_t kMaxKeys = 16;

  // Keys past the first kMaxKeys are not looked for.
  MessageIndex(std::string_view text, std::span<const ParserKey> keys);

  // `text` is the indexed text with more appended; `keys` the same table as before.
  void Extend(std::string_view text, std::span<const ParserKey> keys);
  size_t IndexedSize() const { return text_.size(); }
  // Where the first CR LF of the text is, or npos.
  size_t FirstLineEnd() const { return first_line_end_; }

  const LineValue& Key(size_t k) const { return found_[k]; }
  // Parameters 1..n whose name line and value line are both there and complete.
  int32_t CompleteParameters() const;
  // Parameter i (from 1); a never-seen number is not found.
  LineValue ParameterName(int32_t i) const;
  LineValue ParameterValue(int32_t i) const;

 private:
  struct Parameter {
    LineValue name;
    LineValue value;
  };

  // Indexes the lines from `line_start_` on; the last one may be incomplete.
  void IndexRest();
  // Forgets what the last, incomplete line gave, so that it can be looked at again.
  void ForgetOpenLine();
  void IndexLine(size_t start, size_t end);
  void IndexKeys(size_t start, size_t end, unsigned char first);
  void IndexParameter(size_t start, size_t end);

  std::string_view text_;
  std::span<const ParserKey> keys_;
  std::array<LineValue, kMaxKeys> found_{};
  size_t keys_left_ = 0;
  std::vector<Parameter> parameters_;        // [i - 1]
  mutable int32_t complete_parameters_ = 0;  // known complete: those lines are final

  size_t first_line_end_ = std::string_view::npos;
  size_t line_start_ = std::string_view::npos;  // the line not yet ended by a CR LF
  size_t search_from_ = 0;                      // where its CR LF is looked for next
  // What the line being indexed gave, kept for the incomplete last line.
  uint32_t line_keys_ = 0;      // bit k: key k
  int32_t line_parameter_ = 0;  // its number, 0 for none
  bool line_parameter_is_name_ = false;
};

}  // namespace zorvanetic::record
