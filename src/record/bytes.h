#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>
#include <string_view>

#include "zorvanetic/automation/text.h"

// The byte-level steps the parsers are made of: word loads, the searches for a line's
// CR LF and for a percent sign, the copy of a short text, and a key prepared for
// comparing a line's start with it eight bytes at a time. Each gives exactly what a
// plain byte loop gives (tests/record/bytes_test.cpp holds them to that).
namespace zorvanetic::record {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighBits = 0x80 * kOnes;

template <typename Word = uint64_t>
[[gnu::always_inline]] inline Word LoadWord(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

template <typename Word>
[[gnu::always_inline]] inline void StoreWord(char* at, uint64_t word) {
  const Word part = static_cast<Word>(word);
  std::memcpy(at, &part, sizeof part);
}

// Whether a byte of `word` is `c` (not zero).
constexpr bool HasByte(uint64_t word, char c) {
  const uint64_t x = word ^ (static_cast<unsigned char>(c) * kOnes);
  return ((x - kOnes) & ~x & kHighBits) != 0;
}

// 0x20 in every byte of `word` (all ASCII) that is a letter: the bit that folds its case.
constexpr uint64_t LetterBits(uint64_t word) {
  const uint64_t lower = word | (0x20 * kOnes);
  const uint64_t from_a = lower + (0x80 - 'a') * kOnes;      // bit 7: at least 'a'
  const uint64_t past_z = lower + (0x80 - 'z' - 1) * kOnes;  // bit 7: past 'z'
  return ((from_a & ~past_z) & kHighBits) >> 2;
}

constexpr unsigned char AsciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

#if defined(__SSE2__)
// Bit i: the byte at block + i is `c`, for the sixteen bytes there.
[[gnu::always_inline]] inline uint32_t BytesIn(const char* block, char c) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}
#endif

// Position of the first CR LF at or after `from` (at most the text's size), or npos.
// Most lines are short: the first 32 bytes are looked at in place (no call), with one
// mask for both halves so that which half holds the CR is not branched on; the rest of
// a longer line, or the last bytes of the text, with memchr.
[[gnu::always_inline]] inline size_t FindCrLf(std::string_view text, size_t from) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin + from;
  auto ends_line = [end](const char* c) { return c + 1 < end && c[1] == '\n'; };
#if defined(__SSE2__)
  if (end - at >= 32) {
    for (uint32_t crs = BytesIn(at, '\r') | BytesIn(at + 16, '\r') << 16; crs != 0;
         crs &= crs - 1) {
      const char* c = at + std::countr_zero(crs);
      if (ends_line(c)) return static_cast<size_t>(c - begin);
    }
    at += 32;
  } else if (end - at >= 16) {
    for (uint32_t crs = BytesIn(at, '\r'); crs != 0; crs &= crs - 1) {
      const char* c = at + std::countr_zero(crs);
      if (ends_line(c)) return static_cast<size_t>(c - begin);
    }
    at += 16;
  }
#endif
  while (at < end) {
    const void* found = std::memchr(at, '\r', static_cast<size_t>(end - at));
    if (found == nullptr) break;
    const char* c = static_cast<const char*>(found);
    if (ends_line(c)) return static_cast<size_t>(c - begin);
    at = c + 1;
  }
  return std::string_view::npos;
}

// Whether `text` holds a '%'. From 16 to 256 bytes the text is looked at sixteen at a
// time in place (the last sixteen may overlap the ones before); other lengths with
// memchr (the parsers ask only about texts longer than a short text).
inline bool HasPercent(std::string_view text) {
  const size_t n = text.size();
#if defined(__SSE2__)
  if (n >= 16 && n <= 256) {
    uint32_t any = BytesIn(text.data() + n - 16, '%');
    for (size_t at = 0; at + 16 < n; at += 16) any |= BytesIn(text.data() + at, '%');
    return any != 0;
  }
#endif
  return n > 0 && std::memchr(text.data(), '%', n) != nullptr;
}

// A text of at most kLongest bytes (most fields, names and values) held as two words
// that may overlap, its first and its last eight or four bytes (a text under four
// bytes as its first, middle and last byte in one word), so that it is looked at and
// copied without a library call.
class ShortText {
 public:
  static constexpr size_t kLongest = 16;

  [[gnu::always_inline]] explicit ShortText(std::string_view text) : size_(text.size()) {
    const char* at = text.data();
    if (size_ >= 8) {
      first_ = LoadWord<uint64_t>(at);
      last_ = LoadWord<uint64_t>(at + size_ - 8);
    } else if (size_ >= 4) {
      first_ = LoadWord<uint32_t>(at);
      last_ = LoadWord<uint32_t>(at + size_ - 4);
    } else if (size_ > 0) {
      // Its first, middle and last byte, which are all of it.
      first_ = Byte(at[0]) | Byte(at[size_ / 2]) << 8 | Byte(at[size_ - 1]) << 16;
    }
  }

  bool HasPercent() const { return HasByte(first_, '%') || HasByte(last_, '%'); }

  [[gnu::always_inline]] void CopyTo(std::string& out) const {
    if (out.size() != size_) out.resize(size_);
    char* to = out.data();
    if (size_ >= 8) {
      StoreWord<uint64_t>(to, first_);
      StoreWord<uint64_t>(to + size_ - 8, last_);
    } else if (size_ >= 4) {
      StoreWord<uint32_t>(to, first_);
      StoreWord<uint32_t>(to + size_ - 4, last_);
    } else if (size_ > 0) {
      to[0] = static_cast<char>(first_);
      to[size_ / 2] = static_cast<char>(first_ >> 8);
      to[size_ - 1] = static_cast<char>(first_ >> 16);
    }
  }

 private:
  static uint64_t Byte(char c) { return static_cast<unsigned char>(c); }

  size_t size_;
  uint64_t first_ = 0;
  uint64_t last_ = 0;
};

// A key ("ClientPort:", a parameter marker) prepared when the program is compiled for
// comparing a line's start with it eight bytes at a time, letters in either case: per
// word, its bytes with letters in lower case, the bits that fold a letter's case, and
// the bytes that belong to it. A key with a non-ASCII byte, or longer than kLongest,
// has no words and is compared per character only. The first word is the key's head:
// an ASCII line whose first word, folded the same way, differs from it in the key's
// bytes cannot start with the key.
struct PreparedKey {
  static constexpr size_t kLongest = 32;
  static constexpr size_t kWords = kLongest / 8;

  constexpr PreparedKey() = default;
  // Implicit: a table names its keys as they are written.
  constexpr PreparedKey(std::string_view key) : text(key) {
    if (key.size() > kLongest) return;
    for (unsigned char c : key) {
      if (c >= 0x80) return;
    }
    for (size_t i = 0; i < key.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(key[i]);
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const size_t shift = 8 * (i % 8);
      lower[i / 8] |= uint64_t{letter ? c | 0x20u : c} << shift;
      fold[i / 8] |= uint64_t{letter ? 0x20u : 0u} << shift;
      care[i / 8] |= uint64_t{0xFF} << shift;
    }
    words = (key.size() + 7) / 8;
  }

  // The bytes of the first word that the head holds (none for a key with no words).
  constexpr size_t HeadBytes() const { return words == 0 ? 0 : text.size() < 8 ? text.size() : 8; }

  std::string_view text;
  size_t words = 0;
  std::array<uint64_t, kWords> lower{};
  std::array<uint64_t, kWords> fold{};
  std::array<uint64_t, kWords> care{};
  // Told by the table (WithUniqueHeads): the head is a whole word that no other key's
  // head matches, so a line whose first word it is can start with no other key. When
  // not told, a line that starts with this key is still compared with the others.
  bool head_unique = false;
};

// A table's keys with head_unique told for each.
template <size_t N>
constexpr std::array<PreparedKey, N> WithUniqueHeads(std::array<PreparedKey, N> keys) {
  for (PreparedKey& key : keys) {
    key.head_unique = key.care[0] == ~uint64_t{0};
    for (const PreparedKey& other : keys) {
      if (&other == &key || other.text.empty()) continue;
      if ((key.lower[0] & other.care[0]) == other.lower[0]) key.head_unique = false;
    }
  }
  return keys;
}

// The per-character compare: whether `text` from `pos` starts with `key` compared per
// character after upper-casing; `*length` gets the bytes matched. For text with a
// non-ASCII byte where the key lies (such a character may upper-case to an ASCII
// letter) or cut short by its end.
inline bool StartsWithKeyPerCharacter(std::string_view text, size_t pos, std::string_view key,
                                      size_t* length) {
  char upper[PreparedKey::kLongest];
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

// The same for a prepared key, a word at a time where the text is ASCII; the first
// `known` bytes (none, or the head's) are known to match. `*length` gets the bytes
// matched.
[[gnu::always_inline]] inline bool StartsWithKey(std::string_view text, size_t pos,
                                                 const PreparedKey& key, size_t* length,
                                                 size_t known = 0) {
  if (known != 0 && known == key.text.size()) {
    *length = known;
    return true;
  }
  if (key.words > 0 && pos + key.words * 8 <= text.size()) {
    const char* at = text.data() + pos;
    bool ascii = true;
    for (size_t w = known / 8; w < key.words; ++w) {
      const uint64_t word = LoadWord(at + 8 * w) & key.care[w];
      if (word & kHighBits) {
        ascii = false;
        break;
      }
      if ((word | key.fold[w]) != key.lower[w]) return false;
    }
    if (ascii) {
      *length = key.text.size();
      return true;
    }
  }
  return StartsWithKeyPerCharacter(text, pos, key.text, length);
}

}  // namespace zorvanetic::record
