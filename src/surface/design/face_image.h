#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zorvanetic/export.h"

namespace zorvanetic::surface {

// An RGB picture, 0xRRGGBB per pixel, rows from the top.
struct FaceImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;

  void Resize(int32_t w, int32_t h, uint32_t fill);
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  void Set(int32_t x, int32_t y, uint32_t rgb);  // ignores points outside
  // Each pixel becomes a factor x factor block.
  FaceImage Scaled(int32_t factor) const;
};

}  // namespace zorvanetic::surface
