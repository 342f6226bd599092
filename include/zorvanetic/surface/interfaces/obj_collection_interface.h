#pragma once

#include <cstdint>
#include <string>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/collection/obj_collection.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/interfaces/obj_element_interface.h"
#include "zorvanetic/surface/runtime/dual_interface.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::surface {

// _ObjCollection, the keyed collection's default interface, in slot order.
// Element results are counted references the caller releases.
class ZORVANETIC_API ObjCollectionInterface : public NativeDual<ObjCollection> {
 public:
  static constexpr Guid kIid = ids::kIObjCollection;

  // sKey null: omitted.
  virtual Status Add(std::string& Key, Variant& Value, std::string* sKey,
                     ObjElementInterface** result);
  virtual Status Item(Variant& vntIndexKey, ObjElementInterface** result);
  virtual Status Count(int32_t* result);
  virtual Status Remove(Variant& vntIndexKey);
  // The enumerator, through the base interface; query it for EnumVariant.
  virtual Status NewEnum(Unknown** result);

  const InterfaceInfo& Info() const final;

 protected:
  ~ObjCollectionInterface() = default;
};

}  // namespace zorvanetic::surface
