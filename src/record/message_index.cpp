#include "record/message_index.h"

#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>
#include <string>

#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/message_keys.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic::record {

namespace {

constexpr size_t kMaxDigits = 5;  // parameter numbers stop at 32767
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x80 * kOnes;

constexpr unsigned char AsciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

uint64_t LoadWord(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// 0x20 in every byte of `word` (all ASCII) that is a letter: the bit that folds its case.
constexpr uint64_t LetterBits(uint64_t word) {
  const uint64_t lower = word | (0x20 * kOnes);
  const uint64_t from_a = lower + (0x80 - 'a') * kOnes;      // bit 7: at least 'a'
  const uint64_t past_z = lower + (0x80 - 'z' - 1) * kOnes;  // bit 7: past 'z'
  return ((from_a & ~past_z) & kHighBits) >> 2;
}

// The per-character compare, for text with a non-ASCII byte where the key lies
// (such a character may upper-case to an ASCII letter) or cut short by its end.
bool StartsWithKeyPerCharacter(std::string_view text, size_t pos, std::string_view key,
                               size_t* length) {
  char upper[FoldedKey::kLongest];
  std::string long_upper;
  char* out = upper;
  if (key.size() > sizeof upper) {
    long_upper.resize(key.size());
    out = long_upper.data();
  }
  for (size_t i = 0; i < key.size(); ++i) {
    out[i] = static_cast<char>(AsciiUpper(static_cast<unsigned char>(key[i])));
  }
  return text::StartsWithUpperKey(text, pos, std::string_view(out, key.size()), length);
}

}  // namespace

// All-ASCII text is compared a word at a time against the key as it stands (its
// letters found in the word itself).
namespace {

// StartsWithKey for a key whose first `known` bytes (none, or up to eight) are known
// to match the text as they stand.
[[gnu::always_inline]] inline bool StartsWithKeyAfter(std::string_view text, size_t pos,
                                                      std::string_view key, size_t known,
                                                      size_t* length) {
  const size_t n = key.size();
  if (known == n && n > 0) {
    *length = n;
    return true;
  }
  if (n >= 8 && pos + n <= text.size()) {
    const char* at = text.data() + pos;
    uint64_t bytes = 0;  // every byte compared, text and key, for their high bits
    uint64_t differ = 0;
    for (size_t i = known;; i += 8) {
      if (i + 8 > n) i = n - 8;  // the last word overlaps the one before
      const uint64_t t = LoadWord(at + i);
      const uint64_t k = LoadWord(key.data() + i);
      const uint64_t fold = LetterBits(k);
      bytes |= t | k;
      differ |= (t | fold) ^ (k | fold);
      if (i + 8 >= n) break;
    }
    if ((bytes & kHighBits) == 0) {
      if (differ != 0) return false;
      *length = n;
      return true;
    }
  }
  return StartsWithKeyPerCharacter(text, pos, key, length);
}

}  // namespace

namespace {

// The same for a marker prepared once.
[[gnu::always_inline]] inline bool StartsWithKey(std::string_view text, size_t pos,
                                                 const FoldedKey& key, size_t* length) {
  const size_t words = (key.size + 7) / 8;
  if (pos + words * 8 <= text.size()) {
    const char* at = text.data() + pos;
    bool ascii = true;
    for (size_t w = 0; w < words; ++w) {
      const uint64_t word = LoadWord(at + 8 * w) & key.care[w];
      if (word & kHighBits) {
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
  return StartsWithKeyPerCharacter(
      text, pos, std::string_view(reinterpret_cast<const char*>(key.text.data()), key.size),
      length);
}

constexpr FoldedKey kParameterName("PARAMETERNAME(");
// The first word of both parameter markers, letters in lower case.
constexpr uint64_t kParameterHead = 0x6574656d61726170ull;  // "paramete"
constexpr FoldedKey kParameterValue("PARAMETERVALUE(");
constexpr FoldedKey kClose("):");
constexpr FoldedKey kVersionKey(keys::kVersion);

// The CR of a CR LF at `c`, before `end`.
[[gnu::always_inline]] inline bool EndsLine(const char* c, const char* end) {
  return c + 1 < end && c[1] == '\n';
}

#if defined(__SSE2__)
// Bit i: the byte at block + i is a CR, for the sixteen bytes there.
[[gnu::always_inline]] inline uint32_t CrsIn(const char* block) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
}
#endif

// Position of the first CR LF at or after `from`, or npos. Most lines are short: the
// first 32 bytes are looked at in place (no call), with one mask for both halves so
// that which half holds the CR is not branched on; the rest of a longer line, or the
// last bytes of the text, with memchr.
[[gnu::always_inline]] inline size_t FindCrLf(std::string_view text, size_t from) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin + from;
#if defined(__SSE2__)
  if (end - at >= 32) {
    for (uint32_t crs = CrsIn(at) | CrsIn(at + 16) << 16; crs != 0; crs &= crs - 1) {
      const char* c = at + std::countr_zero(crs);
      if (EndsLine(c, end)) return static_cast<size_t>(c - begin);
    }
    at += 32;
  } else if (end - at >= 16) {
    for (uint32_t crs = CrsIn(at); crs != 0; crs &= crs - 1) {
      const char* c = at + std::countr_zero(crs);
      if (EndsLine(c, end)) return static_cast<size_t>(c - begin);
    }
    at += 16;
  }
#endif
  while (at < end) {
    const void* found = std::memchr(at, '\r', static_cast<size_t>(end - at));
    if (found == nullptr) break;
    const char* c = static_cast<const char*>(found);
    if (EndsLine(c, end)) return static_cast<size_t>(c - begin);
    at = c + 1;
  }
  return std::string_view::npos;
}

}  // namespace

bool StartsWithVersionKey(std::string_view text, size_t* length) {
  return StartsWithKey(text, 0, kVersionKey, length);
}

MessageIndex::MessageIndex(std::string_view text, std::span<const ParserKey> keys)
    : text_(text), keys_(keys.first(std::min(keys.size(), kMaxKeys))) {
  uint32_t unfound = 0;
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (!keys_[k].key.empty()) unfound |= uint32_t{1} << k;  // an empty key is never found
  }
  unfound_ = unfound;
}

void MessageIndex::Extend(std::string_view text, std::span<const ParserKey> keys) {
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
        const ParserKey& key = keys_[k];
        if ((lower & key.head_mask) == key.head) {
          IndexKey(k, start, end, static_cast<size_t>(std::bit_width(key.head_mask)) / 8);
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
    const unsigned char key_first = static_cast<unsigned char>(keys_[k].key[0]);
    if (first < 0x80 && AsciiUpper(key_first) != upper) continue;
    IndexKey(k, start, end, 0);
  }
}

[[gnu::always_inline]] inline void MessageIndex::IndexKey(int k, size_t start, size_t end,
                                                          size_t known) {
  const ParserKey& key = keys_[k];
  size_t length = 0;
  const size_t n = key.key.size();
  if (known == 8 && key.has_tail && start + n <= text_.size()) {
    // The head matched: the rest is two words of ASCII compared as prepared.
    const char* at = text_.data() + start;
    const uint64_t first = LoadWord(at + (n > 16 ? 8 : n - 8));
    const uint64_t last = LoadWord(at + n - 8);
    if (((first | last) & kHighBits) == 0) {
      if ((((first | key.tail_fold[0]) ^ key.tail_lower[0]) |
           ((last | key.tail_fold[1]) ^ key.tail_lower[1])) != 0) {
        return;
      }
      length = n;
    } else if (!StartsWithKeyPerCharacter(text_, start, key.key, &length)) {
      return;
    }
  } else if (!StartsWithKeyAfter(text_, start, key.key, known, &length)) {
    return;
  }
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
