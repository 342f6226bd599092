#include "common/json_text.h"

#include <algorithm>
#include <cstdint>

namespace zorvanetic::tools {

std::string JsonText(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // DEL stands only inside strings, where it is escaped like the other control characters,
  // in one pass over the text.
  const size_t dels = static_cast<size_t>(std::count(text.begin(), text.end(), '\x7f'));
  if (dels == 0) return text;
  std::string escaped;
  escaped.reserve(text.size() + 5 * dels);
  for (const char c : text) {
    if (c == '\x7f') {
      escaped += "\\u007f";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string JsonString(std::string_view text) { return JsonText(Json(text)); }

// Pieces end where a character starts, so that no sequence is cut in two.
void WriteJsonString(std::FILE* out, std::string_view text) {
  constexpr size_t kPiece = 64 * 1024;
  std::fputc('"', out);
  while (!text.empty()) {
    size_t length = std::min(text.size(), kPiece);
    for (size_t back = 0; back < 3 && length < text.size() && length > 1 &&
                          (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80;
         ++back) {
      --length;
    }
    const std::string piece = JsonString(text.substr(0, length));
    std::fwrite(piece.data() + 1, 1, piece.size() - 2, out);  // without its quotes
    text.remove_prefix(length);
  }
  std::fputc('"', out);
}

}  // namespace zorvanetic::tools
