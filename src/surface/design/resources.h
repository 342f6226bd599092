#pragma once

#include <cstdint>
#include <vector>

#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/guid.h"

// Pictures built into the library.
namespace zorvanetic::surface {

inline constexpr int32_t kServerToolboxBitmap = 30000;
inline constexpr int32_t kClientToolboxBitmap = 30001;

// Toolbox bitmap 30000 or 30001 as a BMP file: 16 by 15 pixels, 4 bits per pixel,
// the standard 16-colour palette. Empty for any other id.
std::vector<uint8_t> ToolboxBitmap(int32_t id);
// A control's 16-colour icon file with a 32 by 32 and a 16 by 16 image. Empty for
// a class that is not a control.
std::vector<uint8_t> ControlIcon(const Guid& clsid);

}  // namespace zorvanetic::surface
