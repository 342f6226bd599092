#include "record/message_index.h"

#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic::record {

namespace {

constexpr std::string_view kParameter = "PARAMETER";
constexpr std::string_view kName = "NAME(";
constexpr std::string_view kValue = "VALUE(";
constexpr std::string_view kClose = "):";
constexpr size_t kMaxDigits = 5;  // parameter numbers stop at 32767

std::string AsciiUpper(std::string_view key) {
  std::string upper(key);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

// text::StartsWithUpperKey with the common all-ASCII case inline: compares bytes
// until the first non-ASCII one, then lets the per-character compare decide.
inline bool StartsWithKey(std::string_view text, size_t pos, std::string_view upper_key,
                          size_t* length) {
  size_t i = 0;
  for (; i < upper_key.size() && pos + i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[pos + i]);
    if (c >= 0x80) return text::StartsWithUpperKey(text, pos, upper_key, length);
    const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper != upper_key[i]) return false;
  }
  if (i < upper_key.size()) return false;
  *length = upper_key.size();
  return true;
}

// Position of the first CR LF at or after `from`, or npos.
size_t FindCrLf(std::string_view text, size_t from) { return text.find(text::kCrLf, from); }

}  // namespace

MessageIndex::MessageIndex(std::string_view text, std::span<const ParserKey> keys)
    : text_(text), keys_(keys.size()), keys_left_(keys.size()) {
  upper_keys_.reserve(keys.size());
  for (const ParserKey& key : keys) {
    upper_keys_.push_back(AsciiUpper(key.key));
    if (upper_keys_.back().empty()) continue;
    unsigned char first = static_cast<unsigned char>(upper_keys_.back()[0]);
    may_start_key_[first] = true;
    if (first >= 'A' && first <= 'Z') may_start_key_[first + 32] = true;
  }
  // Any non-ASCII character may upper-case to an ASCII letter.
  for (int b = 0x80; b < 0x100; ++b) may_start_key_[b] = true;

  size_t line_break = FindCrLf(text_, 0);
  while (line_break != std::string_view::npos) {
    const size_t start = line_break + 2;
    const size_t next = FindCrLf(text_, start);
    IndexLine(start, next);
    line_break = next;
  }
}

void MessageIndex::IndexLine(size_t start, size_t end) {
  if (start >= text_.size()) return;
  IndexParameter(start, end);
  if (keys_left_ == 0) return;
  if (!may_start_key_[static_cast<unsigned char>(text_[start])]) return;
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (keys_[k].Found() || upper_keys_[k].empty()) continue;
    size_t length = 0;
    if (!StartsWithKey(text_, start, upper_keys_[k], &length)) continue;
    keys_[k] = {start + length, end};
    --keys_left_;
  }
}

void MessageIndex::IndexParameter(size_t start, size_t end) {
  size_t length = 0;
  if (!StartsWithKey(text_, start, kParameter, &length)) return;
  size_t at = start + length;
  std::vector<LineValue>* lines = nullptr;
  if (StartsWithKey(text_, at, kName, &length)) {
    lines = &names_;
  } else if (StartsWithKey(text_, at, kValue, &length)) {
    lines = &values_;
  } else {
    return;
  }
  at += length;
  // The number as the writer puts it: decimal digits, no sign, blank or leading zero.
  const size_t digits_start = at;
  int32_t number = 0;
  while (at < text_.size() && text_[at] >= '0' && text_[at] <= '9' &&
         at - digits_start < kMaxDigits) {
    number = number * 10 + (text_[at] - '0');
    ++at;
  }
  if (at == digits_start || text_[digits_start] == '0') return;
  if (number > ParameterList::kMaxColumns) return;
  if (!StartsWithKey(text_, at, kClose, &length)) return;
  if (lines->size() < static_cast<size_t>(number)) lines->resize(number);
  LineValue& line = (*lines)[number - 1];
  if (!line.Found()) line = {at + length, end};
}

LineValue MessageIndex::Lookup(const std::vector<LineValue>& lines, int32_t i) {
  if (i < 1 || static_cast<size_t>(i) > lines.size()) return {};
  return lines[i - 1];
}

}  // namespace zorvanetic::record
