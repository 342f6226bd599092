#pragma once

#include <string_view>

#include "zorvanetic/export.h"

namespace zorvanetic {

// Text that travels unescaped inside one message line: a parameter name, an
// application or function name, a return message, an address. A CR or LF in it
// could end the line early, so such text is refused.
ZORVANETIC_API bool IsLineText(std::string_view text);

// Throws 5 (Invalid procedure call or argument) unless IsLineText(text).
ZORVANETIC_API void CheckLineText(std::string_view text);

}  // namespace zorvanetic
