/*
 * Converts GUIDs between text and the Guid type. Parse settles length, braces and dashes first,
 * because ReadHex indexes the text without any bounds check of its own. ToString writes the
 * braced, uppercase form, which Parse accepts again along with bare and lowercase text.
 */
#include "zorvanetic/surface/runtime/guid.h"

#include <cstdio>

namespace zorvanetic::surface {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false if any is not a hex digit.
bool ReadHex(std::string_view text, size_t pos, size_t digits, uint64_t* out) {
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int d = HexValue(text[pos + i]);
    if (d < 0) return false;
    value = value << 4 | static_cast<uint64_t>(d);
  }
  *out = value;
  return true;
}

}  // namespace

std::optional<Guid> Guid::Parse(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  for (size_t dash : {8, 13, 18, 23}) {
    if (text[dash] != '-') return std::nullopt;
  }
  uint64_t d1, d2, d3, d4, d5;
  if (!ReadHex(text, 0, 8, &d1) || !ReadHex(text, 9, 4, &d2) || !ReadHex(text, 14, 4, &d3) ||
      !ReadHex(text, 19, 4, &d4) || !ReadHex(text, 24, 12, &d5)) {
    return std::nullopt;
  }
  // The digit counts bound the values, so the casts lose nothing: 8 digits fit 32 bits, 4 fit 16,
  // and the 12 of d5 need 48 of its 64.
  return MakeGuid(static_cast<uint32_t>(d1), static_cast<uint16_t>(d2), static_cast<uint16_t>(d3),
                  static_cast<uint16_t>(d4), d5);
}

std::string Guid::ToString() const {
  // The text is 38 characters long and the terminator makes 39.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return buffer;
}

}  // namespace zorvanetic::surface
