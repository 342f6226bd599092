#pragma once

namespace zorvanetic::text {

// Simple upper-case mapping for any code point (a table look-up for non-ASCII).
char32_t UnicodeSimpleUpper(char32_t code_point);

}  // namespace zorvanetic::text
