#pragma once

#include <cstdint>
#include <vector>

// The pixels of the controls' pictures, as indices into the standard palette.
namespace zorvanetic::surface::icon_art {

extern const uint32_t kStandardPalette[16];  // 0xRRGGBB

struct IconImage {
  int32_t size = 0;             // width and height
  std::vector<int8_t> indices;  // -1 transparent
  int PixelIndex(int32_t x, int32_t y) const { return indices[y * size + x]; }
};

const IconImage& ClientIcon16();
const IconImage& ClientIcon32();
const IconImage& ServerIcon16();
const IconImage& ServerIcon32();
// 16 by 15, no transparency; the same picture for both controls.
const IconImage& ToolboxImage();

}  // namespace zorvanetic::surface::icon_art
