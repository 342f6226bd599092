#include "wire_view.h"

#include "common/terminal_text.h"

namespace zorvanetic::call_tool {

std::string WireView(std::string_view text, std::string_view prefix) {
  std::string out;
  while (!text.empty()) {
    // A line and its LF, escaped like the rest of it; the output's own line end after it.
    const size_t end = text.find('\n');
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    out += prefix;
    tools::AppendTerminalText(out, text.substr(0, length));
    out += '\n';
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace zorvanetic::call_tool
