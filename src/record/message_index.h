#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zorvanetic/record/message_parser.h"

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

// One pass over a message that finds, for every line that follows a CR LF, whether
// it starts (compared per character after upper-casing) with a key of the table or
// with a parameter marker, keeping the first such line of each. Looking a marker up
// here gives the same line as searching the whole text for CR LF + marker.
class MessageIndex {
 public:
  MessageIndex(std::string_view text, std::span<const ParserKey> keys);

  const LineValue& Key(size_t k) const { return keys_[k]; }
  // Parameter i (from 1); a never-seen number is not found.
  LineValue ParameterName(int32_t i) const { return Lookup(names_, i); }
  LineValue ParameterValue(int32_t i) const { return Lookup(values_, i); }

 private:
  static LineValue Lookup(const std::vector<LineValue>& lines, int32_t i);
  void IndexLine(size_t start, size_t end);
  void IndexParameter(size_t start, size_t end);

  std::string_view text_;
  std::vector<std::string> upper_keys_;
  std::vector<LineValue> keys_;
  size_t keys_left_ = 0;
  bool may_start_key_[256] = {};
  std::vector<LineValue> names_;   // [i - 1]
  std::vector<LineValue> values_;  // [i - 1]
};

}  // namespace zorvanetic::record
