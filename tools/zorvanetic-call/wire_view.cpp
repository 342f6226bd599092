/*
 * Makes text visible on a terminal: control characters become escapes and each line gets a prefix.
 * Only LF ends a line, so a lone CR stays inside it.
 */
#include "wire_view.h"

#include <cstdio>

namespace zorvanetic::call_tool {

namespace {

void AppendEscaped(std::string& out, char c) {
  switch (c) {
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\\':
      out += "\\\\";
      return;
  }
  // Without the unsigned type, bytes from 0x80 up could be negative and pass for control
  // characters.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7f) {
    // Room for four characters, such as \x1b, and the closing NUL.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    out += hex;
    return;
  }
  out += c;
}

}  // namespace

std::string WireView(std::string_view text, std::string_view prefix) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start) out += prefix;
    line_start = false;
    AppendEscaped(out, c);
    if (c == '\n') {
      out += '\n';
      line_start = true;
    }
  }
  if (!line_start) out += '\n';  // a last line without a line end still ends the output's line
  return out;
}

}  // namespace zorvanetic::call_tool
