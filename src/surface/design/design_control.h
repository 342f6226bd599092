#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "surface/design/face_image.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/ids.h"
#include "zorvanetic/surface/runtime/unknown.h"

namespace zorvanetic::surface {

// Saved properties of a control, name to value text.
using PropertyBag = std::map<std::string, std::string>;

// What a container or form designer talks to on a control.
class DesignControl : public Unknown {
 public:
  static constexpr Guid kIid = ids::kDesignControl;

  // The container sets the size in twips; the control may change it again.
  virtual Status SetExtent(int32_t width, int32_t height) = 0;
  virtual Status GetExtent(int32_t* width, int32_t* height) = 0;
  // Run time (true) or design time (false).
  virtual Status SetUserMode(bool run_time) = 0;
  virtual Status IsVisible(bool* visible) = 0;
  virtual Status StatusFlags(int32_t* flags) = 0;
  // Writes the properties the control stores with the host's form.
  virtual Status Save(PropertyBag* bag) = 0;
  virtual Status Load(const PropertyBag& bag) = 0;
  // The face at its current size (one pixel per 15 twips).
  virtual Status DrawFace(FaceImage* image) = 0;

 protected:
  ~DesignControl() = default;
};

}  // namespace zorvanetic::surface
