#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "surface/design/design_control.h"
#include "surface/design/face_image.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/class_factory.h"
#include "zorvanetic/surface/runtime/dispatch.h"

namespace zorvanetic::surface {

// A small form designer: holds one control made through its class object, sizes
// it, shows what a property browser would list, saves it with the form, and
// switches between design time and run time.
class DesignContainer {
 public:
  DesignContainer() = default;
  ~DesignContainer();
  DesignContainer(const DesignContainer&) = delete;
  DesignContainer& operator=(const DesignContainer&) = delete;

  // Creates the control and places it at design time.
  Status Create(ClassFactory* factory);
  // What a designer does when the user drags the control's border.
  Status Resize(int32_t width, int32_t height);
  int32_t Width() const;
  int32_t Height() const;

  // The properties a property browser shows: every property of the control's
  // interface not marked not-browsable, each name once.
  std::vector<std::string> BrowsableProperties() const;
  // What the form stores for the control.
  PropertyBag SaveProperties() const;

  void SetRunTime(bool run_time);
  bool Visible() const;

  FaceImage Face() const;

  Dispatch* control() const { return dispatch_; }

 private:
  void Clear();

  Dispatch* dispatch_ = nullptr;
  DesignControl* design_ = nullptr;
};

}  // namespace zorvanetic::surface
