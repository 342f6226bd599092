/*
 * Dispatches slots 0 to 4 to the element's typed key and value methods; a higher slot gives
 * kMemberNotFound.
 */
#include "zorvanetic/surface/obj_element_interface.h"

#include "surface/slot_helpers.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

const InterfaceInfo& ObjElementInterface::Info() const { return *FindInterface(kIid); }

Status ObjElementInterface::CallSlot(size_t slot, SlotCall& call) {
  using I = ObjElementInterface;
  switch (slot) {
    case 0:
      return slots::Get(this, &I::Key, call);
    case 1:
      return slots::PutText(this, &I::SetKey, call);
    case 2:
      return SetValue(call.args[0]);
    case 3:
      // Passes only the object held in the argument, while slot 2 passes the whole Variant.
      return SetValueRef(call.args[0].AsObject());
    case 4:
      return slots::Get(this, &I::Value, call);
  }
  return Status::kMemberNotFound;
}

}  // namespace zorvanetic::surface
