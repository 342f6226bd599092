#include "record/message_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "record/bytes.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/message_keys.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic::record {

namespace {

constexpr size_t kMaxDigits = 5;  // parameter numbers stop at 32767

constexpr PreparedKey kParameterName(keys::kParameterName);
constexpr PreparedKey kParameterValue(keys::kParameterValue);
// The first word of both parameter markers ("paramete"), letters in lower case.
constexpr uint64_t kParameterHead = kParameterName.lower[0];
static_assert(kParameterValue.lower[0] == kParameterHead);
constexpr PreparedKey kClose(keys::kParameterClose);
constexpr PreparedKey kVersionKey(keys::kVersion);

}  // namespace

bool StartsWithVersionKey(std::string_view text, size_t* length) {
  return StartsWithKey(text, 0, kVersionKey, length);
}

MessageIndex::MessageIndex(std::string_view text, std::span<const PreparedKey> keys,
                           uint32_t look_for)
    : text_(text), keys_(keys.first(std::min(keys.size(), kMaxKeys))) {
  uint32_t unfound = 0;
  for (size_t k = 0; k < keys_.size(); ++k) {
    // An empty key is never found.
    if ((look_for >> k & 1) != 0 && !keys_[k].text.empty()) unfound |= uint32_t{1} << k;
  }
  unfound_ = unfound;
}

void MessageIndex::Extend(std::string_view text, std::span<const PreparedKey> keys) {
  text_ = text;
  keys_ = keys.first(std::min(keys.size(), kMaxKeys));
  if (open_) ForgetOpenLine();
}

size_t MessageIndex::FirstLineEnd() {
  constexpr size_t npos = std::string_view::npos;
  if (first_line_end_ != npos) return first_line_end_;
  first_line_end_ = FindCrLf(text_, cursor_.search_from);
  if (first_line_end_ == npos) {
    // A CR at the end may meet its LF in what comes next.
    cursor_.search_from = text_.empty() ? 0 : text_.size() - 1;
  } else {
    cursor_.line_start = first_line_end_ + 2;
    cursor_.search_from = cursor_.line_start;
  }
  return first_line_end_;
}

bool MessageIndex::FindKeys() {
  if (CanIndex()) {
    Cursor at = cursor_;
    while (unfound_ != 0 && IndexNextLine(at)) {
    }
    cursor_ = at;
  }
  return unfound_ == 0 && !(open_ && open_keys_ != 0);
}

const MessageIndex::Parameter* MessageIndex::NextParameter() {
  if (!next().Complete()) {
    // Past the last position nothing more is handed out, so nothing more is looked at.
    if (handed_out_ == ParameterList::kMaxColumns || !CanIndex()) return nullptr;
    Cursor at = cursor_;
    while (IndexNextLine(at) && !next().Complete()) {
    }
    cursor_ = at;
    if (!next().Complete()) return nullptr;
  }
  const Parameter* handed = &next();
  ++handed_out_;
  next_slot_ ^= 1;
  if (later_ == nullptr || later_->empty()) {
    next() = {};
    return handed;
  }
  auto kept = later_->extract(handed_out_ + 1);
  next() = kept.empty() ? Parameter{} : kept.mapped();
  return handed;
}

[[gnu::always_inline]] inline bool MessageIndex::IndexNextLine(Cursor& at) {
  constexpr size_t npos = std::string_view::npos;
  if (at.line_start >= text_.size()) return false;
  const size_t end = FindCrLf(text_, at.search_from);
  open_keys_ = 0;
  open_parameter_ = 0;
  IndexLine(at.line_start, end);
  if (end == npos) {
    open_ = true;
    at.search_from = text_.size() - 1;
    return false;
  }
  at.line_start = end + 2;
  at.search_from = at.line_start;
  return true;
}

void MessageIndex::ForgetOpenLine() {
  found_keys_ &= ~open_keys_;
  unfound_ |= open_keys_;
  if (open_parameter_ > 0) {
    Parameter& p = Pending(open_parameter_);
    (open_parameter_is_name_ ? p.name : p.value) = {};
  }
  open_ = false;
  open_keys_ = 0;
  open_parameter_ = 0;
}

[[gnu::always_inline]] inline void MessageIndex::IndexLine(size_t start, size_t end) {
  // Most lines: eight ASCII bytes or more, told apart by their first word.
  if (text_.size() - start >= 8) {
    const uint64_t word = LoadWord(text_.data() + start);
    if ((word & kHighBits) == 0) {
      const uint64_t lower = word | LetterBits(word);
      if (lower == kParameterHead) IndexParameter(start, end);
      for (uint32_t keys = unfound_; keys != 0; keys &= keys - 1) {
        const int k = std::countr_zero(keys);
        // The head compares the line's first word exactly: a key of up to eight
        // bytes matched whole, a longer one is compared on from its ninth.
        const PreparedKey& key = keys_[k];
        if ((lower & key.care[0]) == key.lower[0]) {
          IndexKey(k, start, end, key.HeadBytes());
          if (key.head_unique) break;  // no other key starts with this word
        }
      }
      return;
    }
  }
  const unsigned char first = static_cast<unsigned char>(text_[start]);
  if ((first | 0x20) == 'p' || first >= 0x80) IndexParameter(start, end);
  const unsigned char upper = AsciiUpper(first);
  for (uint32_t keys = unfound_; keys != 0; keys &= keys - 1) {
    const int k = std::countr_zero(keys);
    // A line whose first byte is ASCII can only match keys with that first letter.
    const unsigned char key_first = static_cast<unsigned char>(keys_[k].text[0]);
    if (first < 0x80 && AsciiUpper(key_first) != upper) continue;
    IndexKey(k, start, end, 0);
  }
}

[[gnu::always_inline]] inline void MessageIndex::IndexKey(int k, size_t start, size_t end,
                                                          size_t known) {
  size_t length = 0;
  if (!StartsWithKey(text_, start, keys_[k], &length, known)) return;
  found_starts_[k] = start + length;
  found_ends_[k] = end;
  found_keys_ |= uint32_t{1} << k;
  open_keys_ |= uint32_t{1} << k;
  unfound_ &= ~(uint32_t{1} << k);
}

[[gnu::always_inline]] inline void MessageIndex::IndexParameter(size_t start, size_t end) {
  // The tenth byte tells the markers apart: "PARAMETERN..." or "PARAMETERV...".
  const unsigned char tenth =
      start + 9 < text_.size() ? static_cast<unsigned char>(text_[start + 9]) | 0x20 : 0;
  size_t length = 0;
  bool is_name = tenth != 'v' && StartsWithKey(text_, start, kParameterName, &length);
  if (!is_name && (tenth == 'n' || !StartsWithKey(text_, start, kParameterValue, &length))) return;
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
  // A parameter handed out had both its lines found before this one.
  if (number <= handed_out_) return;
  Parameter& p = Pending(number);
  LineValue& line = is_name ? p.name : p.value;
  if (line.Found()) return;
  line = {at + length, end};
  open_parameter_ = number;
  open_parameter_is_name_ = is_name;
}

[[gnu::always_inline]] inline MessageIndex::Parameter& MessageIndex::Pending(int32_t number) {
  if (number == handed_out_ + 1) return next();
  if (later_ == nullptr) later_ = std::make_unique<std::unordered_map<int32_t, Parameter>>();
  return (*later_)[number];
}

}  // namespace zorvanetic::record
