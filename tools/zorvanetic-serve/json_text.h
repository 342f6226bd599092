#pragma once

#include <string>
#include <string_view>

namespace zorvanetic::serve_tool {

// `text` as a JSON string literal, quotes included. Valid UTF-8 passes through;
// quotes, backslashes and control characters are escaped; a byte that is not part
// of valid UTF-8 becomes U+FFFD, so every line written is valid JSON.
std::string JsonString(std::string_view text);

}  // namespace zorvanetic::serve_tool
