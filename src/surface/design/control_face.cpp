/*
 * Gives both controls their design-time size, visibility and picture. Sizes are kept in twips;
 * Draw converts them to pixels, fills the image with the face colour, then paints an icon and one
 * letter over it. Both are painted through FaceImage::Set, which drops points outside the image,
 * so a very small control gets a clipped picture.
 */
#include "surface/design/control_face.h"

#include "surface/design/icon_art.h"

namespace zorvanetic::surface::control_face {
namespace {
// 1440 twips to the inch at 96 pixels to the inch.
constexpr int32_t kTwipsPerPixel = 15;
constexpr uint32_t kFaceColour = 0xC0C0C0;
constexpr uint32_t kLabelColour = 0x000000;

// Label1's one-letter caption in a 3 by 5 pixel font.
constexpr const char* kLetterC[] = {".##", "#..", "#..", "#..", ".##"};
constexpr const char* kLetterS[] = {"###", "#..", "###", "..#", "###"};

void DrawLetter(const char* const* rows, int32_t left, int32_t top, FaceImage* image) {
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      if (rows[y][x] == '#') image->Set(left + x, top + y, kLabelColour);
    }
  }
}

void DrawIcon(const icon_art::IconImage& icon, int32_t left, int32_t top, FaceImage* image) {
  for (int32_t y = 0; y < icon.size; ++y) {
    for (int32_t x = 0; x < icon.size; ++x) {
      int index = icon.PixelIndex(x, y);
      // A negative index is transparent and leaves the face colour showing.
      if (index >= 0) image->Set(left + x, top + y, icon_art::kStandardPalette[index]);
    }
  }
}

}  // namespace

Status SetExtent(platform::UserControl& control, int32_t width, int32_t height) {
  if (width < 0 || height < 0) return Status::kInvalidArgument;
  control.ContainerResize(width, height);
  return Status::kOk;
}

Status GetExtent(const platform::UserControl& control, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return Status::kInvalidArgument;
  *width = control.Width();
  *height = control.Height();
  return Status::kOk;
}

Status IsVisible(const platform::UserControl& control, bool* visible) {
  if (visible == nullptr) return Status::kInvalidArgument;
  *visible = !control.UserMode();  // invisible at run time
  return Status::kOk;
}

void Draw(Which which, const platform::UserControl& control, FaceImage* image) {
  // Division drops a partial pixel: 250 twips give 16 pixels.
  int32_t width = control.Width() / kTwipsPerPixel;
  int32_t height = control.Height() / kTwipsPerPixel;
  image->Resize(width, height, kFaceColour);
  if (which == Which::kClient) {
    const icon_art::IconImage& icon = icon_art::ClientIcon16();
    // Keeps 3 pixels free at the right and bottom: at width 40 the 16-pixel icon starts at 21.
    DrawIcon(icon, width - icon.size - 3, height - icon.size - 3, image);
    DrawLetter(kLetterC, 2, 2, image);  // top-left corner
  } else {
    const icon_art::IconImage& icon = icon_art::ServerIcon16();
    DrawIcon(icon, 3, 3, image);
    // The letter is 3 wide and 5 high, which leaves 4 pixels free on both sides of the corner.
    DrawLetter(kLetterS, width - 3 - 4, height - 5 - 4, image);  // lower-right quarter
  }
}

}  // namespace zorvanetic::surface::control_face
