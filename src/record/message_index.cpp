#include "record/message_index.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic::record {

namespace {

constexpr size_t kMaxDigits = 5;  // parameter numbers stop at 32767

constexpr unsigned char AsciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

uint64_t LoadWord(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether `text` at `pos` starts with `key` compared per character after
// upper-casing; `*length` gets the bytes matched. All-ASCII text is compared a word
// at a time; text with a non-ASCII byte where the key lies is left to the
// per-character compare (such a character may upper-case to an ASCII letter).
[[gnu::always_inline]] inline bool StartsWithKey(std::string_view text, size_t pos,
                                                 const FoldedKey& key, size_t* length) {
  const size_t words = (key.size + 7) / 8;
  bool ascii = true;
  if (pos + words * 8 <= text.size()) {
    const char* at = text.data() + pos;
    for (size_t w = 0; w < words; ++w) {
      const uint64_t word = LoadWord(at + 8 * w) & key.care[w];
      if (word & 0x8080808080808080ull) {
        ascii = false;
        break;
      }
      if ((word | key.fold[w]) != key.lower[w]) return false;
    }
    if (ascii) {
      *length = key.size;
      return true;
    }
  }
  char upper[FoldedKey::kLongest];
  for (size_t i = 0; i < key.size; ++i) upper[i] = static_cast<char>(AsciiUpper(key.text[i]));
  return text::StartsWithUpperKey(text, pos, std::string_view(upper, key.size), length);
}

// The same for a key compared about once per message: byte by byte, nothing prepared.
bool StartsWithKey(std::string_view text, size_t pos, std::string_view key, size_t* length) {
  const size_t n = key.size();
  if (pos + n <= text.size()) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    size_t i = 0;
    for (; i < n && at[i] < 0x80; ++i) {
      if (AsciiUpper(at[i]) != AsciiUpper(static_cast<unsigned char>(key[i]))) return false;
    }
    if (i == n) {
      *length = n;
      return true;
    }
  }
  std::string upper(key);
  for (char& c : upper) c = static_cast<char>(AsciiUpper(static_cast<unsigned char>(c)));
  return text::StartsWithUpperKey(text, pos, upper, length);
}

constexpr FoldedKey kParameterName("PARAMETERNAME(");
constexpr FoldedKey kParameterValue("PARAMETERVALUE(");
constexpr FoldedKey kClose("):");

// Position of the first CR LF at or after `from`, or npos; the CRs are found with memchr.
size_t FindCrLf(std::string_view text, size_t from) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin + from;
  while (at < end) {
    const void* cr = std::memchr(at, '\r', static_cast<size_t>(end - at));
    if (cr == nullptr) break;
    const char* c = static_cast<const char*>(cr);
    if (c + 1 < end && c[1] == '\n') return static_cast<size_t>(c - begin);
    at = c + 1;
  }
  return std::string_view::npos;
}

}  // namespace

MessageIndex::MessageIndex(std::string_view text, std::span<const ParserKey> keys)
    : text_(text), keys_(keys.first(std::min(keys.size(), kMaxKeys))), keys_left_(keys_.size()) {
  IndexRest();
}

void MessageIndex::Extend(std::string_view text, std::span<const ParserKey> keys) {
  text_ = text;
  keys_ = keys.first(std::min(keys.size(), kMaxKeys));
  ForgetOpenLine();
  IndexRest();
}

void MessageIndex::IndexRest() {
  constexpr size_t npos = std::string_view::npos;
  if (first_line_end_ == npos) {
    first_line_end_ = FindCrLf(text_, search_from_);
    if (first_line_end_ == npos) {
      // A CR at the end may meet its LF in what comes next.
      search_from_ = text_.empty() ? 0 : text_.size() - 1;
      return;
    }
    line_start_ = first_line_end_ + 2;
    search_from_ = line_start_;
  }
  while (line_start_ < text_.size()) {
    line_keys_ = 0;
    line_parameter_ = 0;
    const size_t next = FindCrLf(text_, search_from_);
    IndexLine(line_start_, next);
    if (next == npos) {
      search_from_ = text_.size() - 1;
      return;
    }
    line_start_ = next + 2;
    search_from_ = line_start_;
  }
  line_keys_ = 0;
  line_parameter_ = 0;
}

void MessageIndex::ForgetOpenLine() {
  for (size_t k = 0; k < kMaxKeys; ++k) {
    if ((line_keys_ & (uint32_t{1} << k)) == 0) continue;
    found_[k] = {};
    ++keys_left_;
  }
  if (line_parameter_ > 0) {
    Parameter& p = parameters_[line_parameter_ - 1];
    (line_parameter_is_name_ ? p.name : p.value) = {};
  }
  line_keys_ = 0;
  line_parameter_ = 0;
}

void MessageIndex::IndexLine(size_t start, size_t end) {
  const unsigned char first = static_cast<unsigned char>(text_[start]);
  const unsigned char upper = AsciiUpper(first);
  if (upper == 'P' || first >= 0x80) IndexParameter(start, end);
  if (keys_left_ > 0) IndexKeys(start, end, first);
}

void MessageIndex::IndexKeys(size_t start, size_t end, unsigned char first) {
  const unsigned char upper = AsciiUpper(first);
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (found_[k].Found()) continue;
    const std::string_view key = keys_[k].key;
    if (key.empty()) continue;
    // A line whose first byte is ASCII can only match keys with that first letter.
    if (first < 0x80 && AsciiUpper(static_cast<unsigned char>(key[0])) != upper) continue;
    size_t length = 0;
    if (!StartsWithKey(text_, start, key, &length)) continue;
    found_[k] = {start + length, end};
    line_keys_ |= uint32_t{1} << k;
    --keys_left_;
  }
}

void MessageIndex::IndexParameter(size_t start, size_t end) {
  size_t length = 0;
  bool is_name = false;
  if (StartsWithKey(text_, start, kParameterName, &length)) {
    is_name = true;
  } else if (!StartsWithKey(text_, start, kParameterValue, &length)) {
    return;
  }
  size_t at = start + length;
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
  if (parameters_.size() + 1 == static_cast<size_t>(number)) {
    parameters_.emplace_back();  // the usual order: the next number
  } else if (parameters_.size() < static_cast<size_t>(number)) {
    parameters_.resize(number);
  }
  LineValue& line = is_name ? parameters_[number - 1].name : parameters_[number - 1].value;
  if (line.Found()) return;
  line = {at + length, end};
  line_parameter_ = number;
  line_parameter_is_name_ = is_name;
}

int32_t MessageIndex::CompleteParameters() const {
  while (static_cast<size_t>(complete_parameters_) < parameters_.size()) {
    const Parameter& p = parameters_[complete_parameters_];
    if (!p.name.Complete() || !p.value.Complete()) break;
    ++complete_parameters_;
  }
  return complete_parameters_;
}

LineValue MessageIndex::ParameterName(int32_t i) const {
  if (i < 1 || static_cast<size_t>(i) > parameters_.size()) return {};
  return parameters_[i - 1].name;
}

LineValue MessageIndex::ParameterValue(int32_t i) const {
  if (i < 1 || static_cast<size_t>(i) > parameters_.size()) return {};
  return parameters_[i - 1].value;
}

}  // namespace zorvanetic::record
