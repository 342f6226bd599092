/*
 * Builds the controls' pictures in memory as complete BMP and icon files, from palette indices.
 * Both kinds share DeviceIndependentBitmap, which writes the picture header, palette and rows;
 * they differ in the file header put in front and in whether a transparency mask follows. The file
 * headers hold sizes and offsets taken from the finished bitmaps, so the bitmaps are made first.
 */
#include "surface/design/resources.h"

#include "surface/design/icon_art.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::surface {
namespace {

using icon_art::IconImage;

// Low byte first; bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The size serves as the row length: 240 indices at size 16 give 15 rows.
int32_t HeightOf(const IconImage& image) {
  return static_cast<int32_t>(image.indices.size()) / image.size;
}

// Rows are padded to whole 32-bit units: 16 pixels take 8 bytes at 4 bits each, but 4 bytes in the
// mask.
uint32_t XorRowBytes(int32_t width) { return ((width * 4 + 31) / 32) * 4; }
uint32_t MaskRowBytes(int32_t width) { return ((width + 31) / 32) * 4; }

// The 40-byte picture header, the palette and the 4-bit rows (bottom row first);
// an icon image also gets its 1-bit transparency mask and a doubled height.
std::vector<uint8_t> DeviceIndependentBitmap(const IconImage& image, bool with_mask) {
  int32_t width = image.size, height = HeightOf(image);
  uint32_t xor_bytes = XorRowBytes(width) * height;
  uint32_t mask_bytes = with_mask ? MaskRowBytes(width) * height : 0;
  std::vector<uint8_t> out;
  Put32(out, 40);
  Put32(out, width);
  Put32(out, with_mask ? height * 2 : height);
  Put16(out, 1);  // planes
  Put16(out, 4);  // bits per pixel
  Put32(out, 0);  // no compression
  Put32(out, xor_bytes + mask_bytes);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 16);  // colours used
  Put32(out, 0);
  // 0xRRGGBB goes out as blue, green, red and a zero byte.
  for (uint32_t rgb : icon_art::kStandardPalette) {
    out.push_back(static_cast<uint8_t>(rgb));
    out.push_back(static_cast<uint8_t>(rgb >> 8));
    out.push_back(static_cast<uint8_t>(rgb >> 16));
    out.push_back(0);
  }
  for (int32_t y = height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(XorRowBytes(width), 0);
    for (int32_t x = 0; x < width; ++x) {
      int index = image.PixelIndex(x, y);
      uint8_t nibble = static_cast<uint8_t>(index < 0 ? 0 : index);
      // The left pixel of a pair takes the high half: indices 12 and 5 make 0xC5.
      row[x / 2] |= x % 2 == 0 ? static_cast<uint8_t>(nibble << 4) : nibble;
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  if (!with_mask) return out;
  for (int32_t y = height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(MaskRowBytes(width), 0);
    for (int32_t x = 0; x < width; ++x) {
      // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
      if (image.PixelIndex(x, y) < 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<uint8_t> IconFile(const IconImage& large, const IconImage& small) {
  std::vector<uint8_t> images[2] = {DeviceIndependentBitmap(large, true),
                                    DeviceIndependentBitmap(small, true)};
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);  // an icon
  Put16(out, 2);  // two images
  // The 6-byte header and two 16-byte entries put the first image at 38; a 32 by 32 image takes
  // 744 bytes, so the second starts at 782.
  uint32_t offset = 6 + 16 * 2;
  for (int i = 0; i < 2; ++i) {
    const IconImage& image = i == 0 ? large : small;
    out.push_back(static_cast<uint8_t>(image.size));
    out.push_back(static_cast<uint8_t>(HeightOf(image)));
    out.push_back(16);  // colours
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, static_cast<uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  // Same order as the entries above, or their offsets would point at the wrong image.
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace

std::vector<uint8_t> ToolboxBitmap(int32_t id) {
  if (id != kServerToolboxBitmap && id != kClientToolboxBitmap) return {};
  std::vector<uint8_t> dib = DeviceIndependentBitmap(icon_art::ToolboxImage(), false);
  // File header, picture header and palette come first, so the pixels start at byte 118.
  constexpr uint32_t kPixelOffset = 14 + 40 + 16 * 4;
  std::vector<uint8_t> out = {'B', 'M'};
  Put32(out, static_cast<uint32_t>(14 + dib.size()));
  Put32(out, 0);
  Put32(out, kPixelOffset);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

std::vector<uint8_t> ControlIcon(const Guid& clsid) {
  if (clsid == ids::kRpcClientSU) {
    return IconFile(icon_art::ClientIcon32(), icon_art::ClientIcon16());
  }
  if (clsid == ids::kRpcServerMU) {
    return IconFile(icon_art::ServerIcon32(), icon_art::ServerIcon16());
  }
  return {};
}

}  // namespace zorvanetic::surface
