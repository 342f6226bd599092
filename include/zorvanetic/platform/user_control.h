#pragma once

#include <cstdint>
#include <memory>

#include "zorvanetic/export.h"

namespace zorvanetic::platform {

// The container side of a control: a size in twips (1/1440 inch), a resize
// notification, and whether the container is at run time or at design time.
// Derived controls call UserControl_Initialize() from their constructor.
class ZORVANETIC_API UserControl {
 public:
  UserControl();
  virtual ~UserControl();
  UserControl(const UserControl&) = delete;
  UserControl& operator=(const UserControl&) = delete;

  int32_t Width() const;
  int32_t Height() const;
  void SetWidth(int32_t twips);
  void SetHeight(int32_t twips);

  // What a container or designer does: sets the size, then notifies the control.
  void ContainerResize(int32_t width, int32_t height);

  // Run time (true) or design time (false); controls are invisible at run time.
  bool UserMode() const;
  void SetUserMode(bool user_mode);

 protected:
  virtual void UserControl_Initialize();
  virtual void UserControl_Resize();

 private:
  struct ZORVANETIC_HIDDEN Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvanetic::platform
