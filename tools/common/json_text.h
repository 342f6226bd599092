#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zorvanetic::tools {

// `text` as a JSON string literal, quotes included. Valid UTF-8 passes through
// unchanged; control characters, quotes and backslashes are escaped; a byte that
// is not part of valid UTF-8 becomes U+FFFD, so the output is always valid JSON.
std::string JsonString(std::string_view text);

// Writes JsonString(text) to `out` a piece at a time, never holding all of it.
void WriteJsonString(std::FILE* out, std::string_view text);

}  // namespace zorvanetic::tools
