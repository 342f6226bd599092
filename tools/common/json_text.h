#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// JSON text through nlohmann-json. Valid UTF-8 passes through unchanged; control
// characters (DEL too), quotes and backslashes are escaped; a byte that is not part
// of valid UTF-8 becomes U+FFFD, so the output is always valid JSON.
namespace zorvanetic::tools {

// A JSON document whose keys keep the order they were added in.
using Json = nlohmann::ordered_json;

// `value` as compact JSON text.
std::string JsonText(const Json& value);
// `text` as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);
// Writes JsonString(text) to `out` a piece at a time, never holding all of it.
void WriteJsonString(std::FILE* out, std::string_view text);

}  // namespace zorvanetic::tools
