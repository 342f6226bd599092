/*
 * Turns pictures written as text into arrays of palette indices. FromArt reads each character
 * through DigitIndex and can repeat pixels, so the 16- and 32-pixel icons come from the same art.
 * Each accessor builds its image on the first call and from then on returns a reference to that
 * one static copy.
 */
#include "surface/design/icon_art.h"

#include <cstddef>

namespace zorvanetic::surface::icon_art {
namespace {

// One hex digit per pixel (palette index), '.' for transparent.
constexpr const char* kClientArt[16] = {
    "................", "..000000000000..", ".0FFFFFFFFFFFF0.", ".0F4444444444F0.",
    ".0F4CCCCCCCC4F0.", ".0F4CCCCBCCC4F0.", ".0F4BBBBBBCC4F0.", ".0F4BBBBBBBC4F0.",
    ".0F4BBBBBBCC4F0.", ".0F4CCCCBCCC4F0.", ".0F4444444444F0.", ".0FFFFFFFFFFFF0.",
    "..000000000000..", "......0880......", "....00888800....", "...0000000000...",
};

constexpr const char* kServerArt[16] = {
    "....00000000....", "...0FFFFFFFF0...", "...0F777777F0...", "...0F888888F0...",
    "...0F777777F0...", "...0F888888F0...", "...0F777777F0...", "...0F7A7977F0...",
    "...0F777777F0...", "...0F777777F0...", "...0F700007F0...", "...0F777777F0...",
    "...0F777777F0...", "...0FFFFFFFF0...", "...0000000000...", "................",
};

// Two stations joined by a line; the background is the face colour (silver).
constexpr const char* kToolboxArt[15] = {
    "7777777777777777", "7000007777000007", "70CCC077770AAA07", "70CCC077770AAA07",
    "70CCC077770AAA07", "7000007777000007", "7770777777770777", "7770777777770777",
    "7770000000000777", "7777777707777777", "7777777707777777", "7777770000077777",
    "7777770999077777", "7777770000077777", "7777777777777777",
};

// Gives 0 to 15 for a digit or a capital A to F and -1 for other characters, so '.' becomes
// transparent.
int DigitIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

IconImage FromArt(const char* const* rows, int32_t width, int32_t height, int32_t scale) {
  IconImage image;
  // Only the width is kept; for the 16 by 15 toolbox picture the height follows from the number of
  // indices.
  image.size = width * scale;
  image.indices.assign(static_cast<std::size_t>(width * scale) * height * scale, -1);
  for (int32_t y = 0; y < height * scale; ++y) {
    for (int32_t x = 0; x < width * scale; ++x) {
      // At scale 2, output pixel (5, 3) reads column 2 of row 1. The art must have at least height
      // rows of width characters.
      image.indices[y * width * scale + x] =
          static_cast<int8_t>(DigitIndex(rows[y / scale][x / scale]));
    }
  }
  return image;
}

}  // namespace

// The order matters: art digits and the 4-bit pixels of the exported bitmaps are positions in this
// table.
const uint32_t kStandardPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

const IconImage& ClientIcon16() {
  // Initialised once even if threads race to the first call.
  static const IconImage image = FromArt(kClientArt, 16, 16, 1);
  return image;
}
const IconImage& ClientIcon32() {
  static const IconImage image = FromArt(kClientArt, 16, 16, 2);
  return image;
}
const IconImage& ServerIcon16() {
  static const IconImage image = FromArt(kServerArt, 16, 16, 1);
  return image;
}
const IconImage& ServerIcon32() {
  static const IconImage image = FromArt(kServerArt, 16, 16, 2);
  return image;
}
const IconImage& ToolboxImage() {
  static const IconImage image = FromArt(kToolboxArt, 16, 15, 1);
  return image;
}

}  // namespace zorvanetic::surface::icon_art
