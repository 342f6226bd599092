#include "validate.h"

#include <map>
#include <string_view>

#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/line_text.h"

namespace zorvanetic::call_tool {

namespace {

bool IsUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    size_t length = 1;
    const char32_t c = text::DecodeAt(text, pos, &length);
    // A valid character above 0x7F takes at least two bytes, so a single byte with such a code is
    // malformed.
    if (length == 1 && c >= 0x80) return false;  // a byte that starts no valid character
    pos += length;
  }
  return true;
}

// A space or a tab, or another white-space control a resolver would skip.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool Fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// A name that travels on its own line: valid UTF-8 without a line break.
bool CheckName(std::string_view what, const std::string& text, std::string& error) {
  if (!IsUtf8(text)) return Fail(error, std::string(what) + " is not valid UTF-8");
  if (!IsLineText(text)) return Fail(error, std::string(what) + " must not hold a line break");
  return true;
}

}  // namespace

bool ValidateOptions(const Options& o, std::string& error) {
  if (o.port < 0 || o.port > 65535) {
    return Fail(error, "--port wants a number from 0 to 65535, not " + std::to_string(o.port));
  }
  if (!CheckName("--server", o.server, error)) return false;
  // A host is looked up as it stands: a blank around it would make it another name.
  if (o.server.empty()) return Fail(error, "--server must not be empty");
  if (IsBlank(o.server.front()) || IsBlank(o.server.back())) {
    return Fail(error, "--server must not start or end with a blank");
  }
  if (!CheckName("--client-app", o.client_app, error)) return false;
  if (o.app && !CheckName("--app", *o.app, error)) return false;
  if (o.function && !CheckName("--function", *o.function, error)) return false;

  std::map<std::string, std::string> seen;  // match key -> name as given
  for (size_t i = 0; i < o.parameters.size(); ++i) {
    const auto& [name, value] = o.parameters[i];
    const std::string which = "parameter " + std::to_string(i + 1);
    if (!CheckName(which + " name", name, error)) return false;
    if (!IsUtf8(value)) return Fail(error, which + " (" + name + ") value is not valid UTF-8");
    const std::string key(text::StripBlanks(text::UpperCase(name)));
    if (key.empty()) return Fail(error, which + " has an empty name: \"" + name + "=\"");
    auto [it, fresh] = seen.emplace(key, name);
    if (!fresh) {
      return Fail(error, which + " repeats the name \"" + it->second + "\" as \"" + name + "\"");
    }
  }
  return true;
}

}  // namespace zorvanetic::call_tool
