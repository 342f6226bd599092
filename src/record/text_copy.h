#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>
#include <string_view>

#include "record/line_break_escape.h"

// How the parsers store what they read: most fields, names and values are short, and
// copying them through the string library costs more than parsing their lines.
namespace zorvanetic::record {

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
      first_ = Load<uint64_t>(at);
      last_ = Load<uint64_t>(at + size_ - 8);
    } else if (size_ >= 4) {
      first_ = Load<uint32_t>(at);
      last_ = Load<uint32_t>(at + size_ - 4);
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
      Store<uint64_t>(to, first_);
      Store<uint64_t>(to + size_ - 8, last_);
    } else if (size_ >= 4) {
      Store<uint32_t>(to, first_);
      Store<uint32_t>(to + size_ - 4, last_);
    } else if (size_ > 0) {
      to[0] = static_cast<char>(first_);
      to[size_ / 2] = static_cast<char>(first_ >> 8);
      to[size_ - 1] = static_cast<char>(first_ >> 16);
    }
  }

 private:
  static uint64_t Byte(char c) { return static_cast<unsigned char>(c); }
  template <typename Word>
  static uint64_t Load(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  template <typename Word>
  static void Store(char* at, uint64_t word) {
    const Word part = static_cast<Word>(word);
    std::memcpy(at, &part, sizeof part);
  }
  // Whether a byte of `word` is `c` (not zero).
  static constexpr bool HasByte(uint64_t word, char c) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t x = word ^ (static_cast<unsigned char>(c) * kOnes);
    return ((x - kOnes) & ~x & (0x80 * kOnes)) != 0;
  }

  size_t size_;
  uint64_t first_ = 0;
  uint64_t last_ = 0;
};

// Whether `text`, of more than ShortText::kLongest bytes, holds a '%'. Up to 256 bytes
// are looked at sixteen at a time in place (the last sixteen may overlap the ones
// before), longer texts with memchr.
inline bool HasPercent(std::string_view text) {
  const size_t n = text.size();
#if defined(__SSE2__)
  if (n <= 256) {
    const __m128i percent = _mm_set1_epi8('%');
    auto found = [&](size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      return _mm_cmpeq_epi8(bytes, percent);
    };
    __m128i any = found(n - 16);
    for (size_t at = 0; at + 16 < n; at += 16) any = _mm_or_si128(any, found(at));
    return _mm_movemask_epi8(any) != 0;
  }
#endif
  return std::memchr(text.data(), '%', n) != nullptr;
}

// `out` becomes `text`, which lies outside it.
[[gnu::always_inline]] inline void SetText(std::string& out, std::string_view text) {
  if (text.size() > ShortText::kLongest) {
    out.assign(text);
    return;
  }
  ShortText(text).CopyTo(out);
}

// `out` becomes the short value `text` (at most ShortText::kLongest bytes), which lies
// outside it, with its escapes reverted: byte by byte into a buffer of the same size
// (a reverted text is never longer), then copied as a short text.
inline void SetShortReverted(std::string& out, std::string_view text) {
  char reverted[ShortText::kLongest];
  size_t length = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    if (text[i] == '%' && n - i >= kEscapedCrLf.size() &&
        std::memcmp(text.data() + i, kEscapedCrLf.data(), kEscapedCrLf.size()) == 0) {
      reverted[length++] = '\r';
      reverted[length++] = '\n';
      i += kEscapedCrLf.size();
    } else {
      reverted[length++] = text[i++];
    }
  }
  ShortText(std::string_view(reverted, length)).CopyTo(out);
}

// `out` becomes the value `text`, which lies outside it, with its escapes reverted.
[[gnu::always_inline]] inline void SetValue(std::string& out, std::string_view text) {
  const size_t n = text.size();
  if (n <= ShortText::kLongest) {
    const ShortText value(text);
    if (!value.HasPercent()) {
      value.CopyTo(out);
      return;
    }
    SetShortReverted(out, text);
    return;
  } else if (n <= out.capacity() && !HasPercent(text)) {
    // Room enough (a list refilled by the next parse): copied in place.
    out.resize(n);
    std::memcpy(out.data(), text.data(), n);
    return;
  }
  out.clear();
  AppendReverted(out, text);
}

}  // namespace zorvanetic::record
