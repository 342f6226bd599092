#pragma once

#include <string>
#include <string_view>

namespace zorvanetic::tools {

// Text a peer sent, made safe to write to a terminal or a line-based file: one line
// of output can never become two, and no byte reaches the terminal as a control.
// CR, LF, tab and backslash become \r, \n, \t and \\; the other C0 controls and DEL
// become \xNN; the C1 controls U+0080 to U+009F, written in UTF-8, become \u0080 to
// \u009f; a byte that is not part of valid UTF-8 becomes \xNN. Everything else, valid
// UTF-8 included, is copied as it is.
void AppendTerminalText(std::string& out, std::string_view text);
std::string TerminalText(std::string_view text);

}  // namespace zorvanetic::tools
