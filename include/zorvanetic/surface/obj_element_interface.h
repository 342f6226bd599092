/*
 * Abstract interface of a collection entry: a derived class supplies the typed methods, and
 * late-bound calls arriving at Invoke reach those same methods through CallSlot.
 */
#pragma once

#include <string>

#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/dual_interface.h"
#include "zorvanetic/surface/ids.h"

namespace zorvanetic::surface {

// _ObjElement, a collection entry's default interface, in slot order.
class ZORVANETIC_API ObjElementInterface : public DualInterface {
 public:
  static constexpr Guid kIid = ids::kIObjElement;

  virtual Status Key(std::string* result) = 0;
  virtual Status SetKey(const std::string& value) = 0;
  virtual Status SetValue(const Variant& value) = 0;
  virtual Status SetValueRef(const ObjectRef& object) = 0;
  virtual Status Value(Variant* result) = 0;

  const InterfaceInfo& Info() const final;

 protected:
  ~ObjElementInterface() = default;
  // The slot number follows the declaration order above, so reordering the methods means changing
  // this mapping too.
  Status CallSlot(size_t slot, SlotCall& call) final;
};

}  // namespace zorvanetic::surface
