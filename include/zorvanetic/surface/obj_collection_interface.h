#pragma once

#include <cstdint>
#include <string>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/dual_interface.h"
#include "zorvanetic/surface/ids.h"
#include "zorvanetic/surface/obj_element_interface.h"

namespace zorvanetic::surface {

// _ObjCollection, the keyed collection's default interface, in slot order.
// Element results are counted references the caller releases.
class ZORVANETIC_API ObjCollectionInterface : public DualInterface {
 public:
  static constexpr Guid kIid = ids::kIObjCollection;

  // sKey null: omitted.
  virtual Status Add(std::string& Key, Variant& Value, std::string* sKey,
                     ObjElementInterface** result) = 0;
  virtual Status Item(Variant& vntIndexKey, ObjElementInterface** result) = 0;
  virtual Status Count(int32_t* result) = 0;
  virtual Status Remove(Variant& vntIndexKey) = 0;
  // The enumerator, through the base interface; query it for EnumVariant.
  virtual Status NewEnum(Unknown** result) = 0;

  const InterfaceInfo& Info() const final;

 protected:
  ~ObjCollectionInterface() = default;
  Status CallSlot(size_t slot, SlotCall& call) final;
};

}  // namespace zorvanetic::surface
