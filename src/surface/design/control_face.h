#pragma once

#include "surface/design/design_control.h"
#include "surface/design/face_image.h"
#include "zorvanetic/platform/user_control.h"

// The design-time half shared by both controls.
namespace zorvanetic::surface::control_face {

enum class Which { kClient, kServer };

Status SetExtent(platform::UserControl& control, int32_t width, int32_t height);
Status GetExtent(const platform::UserControl& control, int32_t* width, int32_t* height);
Status IsVisible(const platform::UserControl& control, bool* visible);
// The face of a control at its current size: its icon and Label1.
void Draw(Which which, const platform::UserControl& control, FaceImage* image);

}  // namespace zorvanetic::surface::control_face
