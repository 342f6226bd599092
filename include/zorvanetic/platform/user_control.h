#pragma once

#include <cstdint>

#include "zorvanetic/export.h"

namespace zorvanetic::platform {

// The container side of a control: a size in twips (1/1440 inch), a resize
// notification, and whether the container is at run time or at design time.
// Derived controls call UserControl_Initialize() from their constructor.
class ZORVANETIC_API UserControl {
 public:
  virtual ~UserControl() = default;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetWidth(int32_t twips) { width_ = twips; }
  void SetHeight(int32_t twips) { height_ = twips; }

  // What a container or designer does: sets the size, then notifies the control.
  void ContainerResize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    UserControl_Resize();
  }

  // Run time (true) or design time (false); controls are invisible at run time.
  bool UserMode() const { return user_mode_; }
  void SetUserMode(bool user_mode) { user_mode_ = user_mode; }

 protected:
  virtual void UserControl_Initialize() {}
  virtual void UserControl_Resize() {}

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool user_mode_ = true;
};

}  // namespace zorvanetic::platform
