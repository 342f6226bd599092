#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvanetic/export.h"

namespace zorvanetic::surface {

// A 128-bit globally unique identifier: one 32-bit, two 16-bit and eight 8-bit
// fields, written {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
struct ZORVANETIC_API Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  // Accepts the text with or without braces, hex digits in either case.
  static std::optional<Guid> Parse(std::string_view text);
  // Upper-case hex digits inside braces.
  std::string ToString() const;

  bool operator==(const Guid&) const = default;
};

// Parses a literal known to be well formed (used for the library's own constants).
constexpr Guid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint16_t d4, uint64_t d5) {
  return Guid{
      d1,
      d2,
      d3,
      {static_cast<uint8_t>(d4 >> 8), static_cast<uint8_t>(d4), static_cast<uint8_t>(d5 >> 40),
       static_cast<uint8_t>(d5 >> 32), static_cast<uint8_t>(d5 >> 24),
       static_cast<uint8_t>(d5 >> 16), static_cast<uint8_t>(d5 >> 8), static_cast<uint8_t>(d5)}};
}

}  // namespace zorvanetic::surface
