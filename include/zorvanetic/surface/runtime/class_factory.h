#pragma once

#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/ids.h"
#include "zorvanetic/surface/runtime/unknown.h"

namespace zorvanetic::surface {

// The class object of a creatable class.
class ZORVANETIC_API ClassFactory : public Unknown {
 public:
  static constexpr Guid kIid = ids::kClassFactory;

  // Creates a new object and hands out its interface `iid`.
  virtual Status CreateInstance(const Guid& iid, void** out) = 0;
  // Keeps the library loaded (lock true) or lets it go (false), counted.
  virtual Status LockServer(bool lock) = 0;

 protected:
  ~ClassFactory() = default;
};

}  // namespace zorvanetic::surface
