#pragma once

#include <string>
#include <string_view>

namespace zorvanetic::tools {

// What every tool prints for --version: "<tool> <version>" and a line end.
std::string VersionLine(std::string_view tool);

}  // namespace zorvanetic::tools
