#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zorvanetic/export.h"

// Text is UTF-8 in std::string. These helpers work per character (code point),
// never per byte. A byte that does not begin a valid UTF-8 sequence counts as a
// character of its own, so no input makes them fail.
namespace zorvanetic::text {

inline constexpr std::string_view kCrLf = "\r\n";

// Decodes the character at `pos`; stores its byte length in *length (at least 1).
// An invalid or truncated sequence yields the single byte's value with length 1.
ZORVANETIC_API char32_t DecodeAt(std::string_view text, size_t pos, size_t* length);

// Appends the UTF-8 form of a code point.
ZORVANETIC_API void AppendUtf8(std::string& out, char32_t code_point);

// The simple one-to-one Unicode upper-case mapping, independent of any locale.
ZORVANETIC_API char32_t SimpleUpper(char32_t code_point);

// The text with every character mapped by SimpleUpper. Invalid bytes are kept.
ZORVANETIC_API std::string UpperCase(std::string_view text);

// Removes leading and trailing blanks: the space character U+0020 only.
ZORVANETIC_API std::string_view StripBlanks(std::string_view text);

// True when `text` at byte `pos` begins with `ascii_upper_key` compared per
// character after SimpleUpper (the key must be upper-case ASCII). On success
// stores the byte length matched in *matched_length.
ZORVANETIC_API bool StartsWithUpperKey(std::string_view text, size_t pos,
                                       std::string_view ascii_upper_key, size_t* matched_length);

}  // namespace zorvanetic::text
