/*
 * Fills, writes and enlarges a picture kept as one row-by-row array.
 */
#include "surface/design/face_image.h"

namespace zorvanetic::surface {
void FaceImage::Resize(int32_t w, int32_t h, uint32_t fill) {
  width = w;
  height = h;
  pixels.assign(static_cast<size_t>(w) * h, fill);
}

void FaceImage::Set(int32_t x, int32_t y, uint32_t rgb) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  pixels[static_cast<size_t>(y) * width + x] = rgb;
}

// Whole-number division picks the source pixel: with factor 3, output columns 6 to 8 all read
// column 2.
FaceImage FaceImage::Scaled(int32_t factor) const {
  FaceImage out;
  out.Resize(width * factor, height * factor, 0);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) out.Set(x, y, At(x / factor, y / factor));
  }
  return out;
}

}  // namespace zorvanetic::surface
