/*
 * Presents a native collection entry's key and value as virtual methods returning a Status, with
 * separate slots for storing a plain value and an object reference.
 */
#pragma once

#include <string>

#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/collection/obj_element.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/dual_interface.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::surface {

// _ObjElement, a collection entry's default interface, in slot order.
class ZORVANETIC_API ObjElementInterface : public NativeDual<ObjElement> {
 public:
  static constexpr Guid kIid = ids::kIObjElement;

  // Declaration order is the slot order, so a method inserted or moved here shifts the slots after
  // it.
  virtual Status Key(std::string* result);
  virtual Status SetKey(const std::string& value);
  virtual Status SetValue(const Variant& value);
  virtual Status SetValueRef(const ObjectRef& object);
  virtual Status Value(Variant* result);

  const InterfaceInfo& Info() const final;

 protected:
  ~ObjElementInterface() = default;
};

}  // namespace zorvanetic::surface
