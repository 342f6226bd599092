#pragma once

#include <string>

#include "options.h"

namespace zorvanetic::call_tool {

// What the control would refuse or quietly change, caught before anything is sent:
// a port outside 0 to 65535; a parameter name that is empty or blank, or given twice
// (names are equal without regard to case and surrounding blanks, as the control
// matches them); text that is not valid UTF-8; a line break in a name; a server
// that is empty or starts or ends with a blank. False with a
// one-line reason in `error`.
bool ValidateOptions(const Options& options, std::string& error);

}  // namespace zorvanetic::call_tool
