#pragma once

#include <string>
#include <string_view>

namespace zorvanetic::call_tool {

// `text` as it went on the wire, one line of output per line of the text, each
// starting with `prefix` ("> " for the request, "< " for the answer). Line ends and
// other control characters are shown as escapes (CR LF as "\r\n" at the end of the
// line, a backslash as "\\", a C1 control as "\u009b", a byte that is not valid
// UTF-8 as "\xNN"), so that every byte can be read off the screen and none acts on it.
std::string WireView(std::string_view text, std::string_view prefix);

}  // namespace zorvanetic::call_tool
