#include "common/json_text.h"

#include <algorithm>
#include <cstdint>

namespace zorvanetic::tools {

std::string JsonText(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // DEL stands only inside strings, where it is escaped like the other control characters.
  for (size_t at = text.find('\x7f'); at != std::string::npos; at = text.find('\x7f', at)) {
    text.replace(at, 1, "\\u007f");
  }
  return text;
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
