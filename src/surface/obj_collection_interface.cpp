/*
 * Dispatches calls made by slot number: the switch unpacks the SlotCall, runs the typed method,
 * and stores a returned object only when its status is a success.
 */
#include "zorvanetic/surface/obj_collection_interface.h"

#include "surface/slot_helpers.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

const InterfaceInfo& ObjCollectionInterface::Info() const { return *FindInterface(kIid); }

Status ObjCollectionInterface::CallSlot(size_t slot, SlotCall& call) {
  switch (slot) {
    case 0: {
      std::string key = slots::TakeText(call, 0), skey;
      // present[2] separates an omitted second key, passed to Add as null, from an empty one.
      if (call.present[2]) skey = slots::TakeText(call, 2);
      ObjElementInterface* element = nullptr;
      Status status = Add(key, call.args[1], call.present[2] ? &skey : nullptr, &element);
      // Add takes both texts as writable variables, so their final values go back even when it
      // fails.
      call.args[0] = Variant(key);
      if (call.present[2]) call.args[2] = Variant(skey);
      if (Succeeded(status)) slots::SetObjectResult(call, element);
      return status;
    }
    case 1: {
      ObjElementInterface* element = nullptr;
      Status status = Item(call.args[0], &element);
      if (Succeeded(status)) slots::SetObjectResult(call, element);
      return status;
    }
    case 2:
      return slots::Get(this, &ObjCollectionInterface::Count, call);
    case 3:
      return Remove(call.args[0]);
    case 4: {
      Unknown* enumerator = nullptr;
      Status status = NewEnum(&enumerator);
      if (Succeeded(status)) slots::SetObjectResult(call, enumerator);
      return status;
    }
  }
  // Reached for slots past 4.
  return Status::kMemberNotFound;
}

}  // namespace zorvanetic::surface
