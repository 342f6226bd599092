#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "record/bytes.h"
#include "record/line_break_escape.h"

// How the parsers store what they read: most fields, names and values are short, and
// copying them through the string library costs more than parsing their lines.
namespace zorvanetic::record {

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
