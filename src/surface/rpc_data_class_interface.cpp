/*
 * Maps slot numbers to the members of the record interface. CallSlot reads typed values out of the
 * SlotCall, calls the virtual member that an implementation overrides, and stores outputs in the
 * same SlotCall. Slots 0 to 16 are properties handled by the slot helpers, and slots 17 to 25 are
 * methods. By-reference texts are copied out and written back, while Variants and arrays are
 * passed in place.
 */
#include "zorvanetic/surface/rpc_data_class_interface.h"

#include "surface/slot_helpers.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

// The lookup result is dereferenced unchecked, so FindInterface has to know kIid before this is
// called.
const InterfaceInfo& RPCDataClassInterface::Info() const { return *FindInterface(kIid); }

Status RPCDataClassInterface::CallSlot(size_t slot, SlotCall& call) {
  using I = RPCDataClassInterface;
  using namespace slots;
  switch (slot) {
    case 0:
      return Get(this, &I::ServerAddress, call);
    case 1:
      return Get(this, &I::ServerListeningPort, call);
    case 2:
      return PutInt32(this, &I::SetServerListeningPort, call);
    case 3:
      return Get(this, &I::ClientAddress, call);
    case 4:
      return Get(this, &I::ClientPort, call);
    case 5:
      return Get(this, &I::ClientHostName, call);
    case 6:
      return Get(this, &I::ServerApplicationName, call);
    case 7:
      return PutText(this, &I::SetServerApplicationName, call);
    case 8:
      return Get(this, &I::ClientApplicationName, call);
    case 9:
      return Get(this, &I::ServerFunctionName, call);
    case 10:
      return PutText(this, &I::SetServerFunctionName, call);
    case 11:
      return Get(this, &I::FunctionReturnMessage, call);
    case 12:
      return PutText(this, &I::SetFunctionReturnMessage, call);
    case 13:
      return Get(this, &I::ReceivedStream, call);
    case 14:
      return PutText(this, &I::SetReceivedStream, call);
    case 15:
      return Get(this, &I::WKA, call);
    case 16:
      return PutText(this, &I::SetWKA, call);
    case 17:
      return ClearParameters();
    case 18: {
      std::string name = TakeText(call, 0);
      Status status = SetParameterValue(name, call.args[1]);
      // SetParameterValue takes the name by reference and may change it, so the local copy is
      // stored back whatever the status.
      call.args[0] = Variant(name);
      return status;
    }
    case 19: {
      std::string name = TakeText(call, 0), value;
      Status status = GetParameterValue(name, &value);
      call.args[0] = Variant(name);
      // On failure value is not meaningful, so call.result keeps its earlier content.
      if (Succeeded(status)) call.result = Variant(value);
      return status;
    }
    case 20:
      // The member gets a reference to the array inside args[0], so what it fills in is already in
      // the SlotCall and needs no write-back.
      return GetParametersList(call.args[0].AsTextArray());
    case 21:
      return SetParametersList(call.args[0].AsTextArray());
    case 22:
      return ParseReceivedData();
    case 23: {
      std::string message;
      // Both Variants are passed by reference straight from the SlotCall, which is why no copies
      // are stored afterwards.
      Status status = PrepareMessage(call.args[0], call.args[1], &message);
      if (Succeeded(status)) call.result = Variant(message);
      return status;
    }
    case 24:
    case 25: {
      std::string text = TakeText(call, 0), out;
      // The two conversions have the same signature and share one body: slot 24 reverts and slot
      // 25 converts.
      Status status = slot == 24 ? RevertVbCrLf(text, &out) : ConvertVbCrLf(text, &out);
      call.args[0] = Variant(text);
      if (Succeeded(status)) call.result = Variant(out);
      return status;
    }
  }
  return Status::kMemberNotFound;
}

}  // namespace zorvanetic::surface
