#pragma once

#include <string>
#include <string_view>

namespace zorvanetic::record {

inline constexpr std::string_view kEscapedCrLf = "%10%13";

// Appends `text` with every CR LF written as "%10%13" / every "%10%13" as CR LF,
// left to right without overlap.
void AppendConverted(std::string& out, std::string_view text);
void AppendReverted(std::string& out, std::string_view text);

}  // namespace zorvanetic::record
