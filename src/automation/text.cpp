/*
 * Decodes and encodes UTF-8 and builds upper-casing and a case-blind prefix test on top. DecodeAt
 * is the common base: it reports an invalid byte as a length of 1, and its callers tell such bytes
 * from real characters by that length. Nothing here keeps state.
 */
#include "zorvanetic/automation/text.h"

#include "automation/unicode_upper.h"

namespace zorvanetic::text {

// The position must lie inside the text. C3 A9 gives (3 << 6) | 0x29 = 0xE9 with length 2; a stray
// E9 byte also returns 0xE9, but with length 1, so a caller must look at the length before
// trusting the value.
char32_t DecodeAt(std::string_view text, size_t pos, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  *length = 1;
  if (lead < 0x80) return lead;
  size_t need;
  char32_t cp;
  char32_t min;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return lead;
  }
  // The sum is the index of the last byte needed, hence the comparison with >=.
  if (pos + need >= text.size()) return lead;  // truncated sequence
  for (size_t i = 1; i <= need; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return lead;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past the Unicode range: E0 80 80 decodes to 0,
  // below the minimum of 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return lead;
  *length = need + 1;
  return cp;
}

// Picks the shortest form by size: 0xE9 lies below 0x800 and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t SimpleUpper(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  return UnicodeSimpleUpper(cp);
}

// Invalid bytes pass through unchanged, so the text need not be clean UTF-8. A mapping may change
// the number of bytes, so offsets into the result need not fit the input.
std::string UpperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      out.push_back(static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c));
      ++pos;
      continue;
    }
    size_t length;
    char32_t cp = DecodeAt(text, pos, &length);
    if (length == 1) {
      out.push_back(static_cast<char>(c));  // invalid byte: kept as it is
    } else {
      AppendUtf8(out, UnicodeSimpleUpper(cp));
    }
    pos += length;
  }
  return out;
}

// Removes the space character only, not tabs or line ends. The result is a view into the caller's
// text and must not outlive it.
std::string_view StripBlanks(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return text.substr(first, last - first);
}

// The key must already be upper-case ASCII, as only the text is converted. The matched length
// counts bytes of the text, which can exceed the key's length when a multi-byte letter maps to an
// ASCII one; it is not written on a mismatch. An empty key matches with length 0.
bool StartsWithUpperKey(std::string_view text, size_t pos, std::string_view key,
                        size_t* matched_length) {
  size_t at = pos;
  for (char k : key) {
    if (at >= text.size()) return false;
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      char upper = static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c);
      if (upper != k) return false;
      ++at;
      continue;
    }
    size_t length;
    char32_t cp = DecodeAt(text, at, &length);
    if (length == 1 || UnicodeSimpleUpper(cp) != static_cast<char32_t>(k)) return false;
    at += length;
  }
  *matched_length = at - pos;
  return true;
}

}  // namespace zorvanetic::text
