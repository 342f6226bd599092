/*
 * Maps slot numbers to the members of the server interface. Most slots carry a request index in
 * args[0], ahead of their other arguments. Indexed properties are finished by the GetAt and
 * PutTextAt helpers and return at once. Indexed methods use the local index and break out of the
 * switch, so that one shared step at the end can store the index back.
 */
#include "zorvanetic/surface/rpc_server_mu_interface.h"

#include "surface/slot_helpers.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

const InterfaceInfo& RpcServerMUInterface::Info() const { return *FindInterface(kIid); }

Status RpcServerMUInterface::CallSlot(size_t slot, SlotCall& call) {
  using I = RpcServerMUInterface;
  using namespace slots;
  // Every member from slot 2 on, except WaitRequest and StopWaiting, takes Index first.
  bool indexed = slot >= 2 && slot != 19 && slot != 20;
  // Slot 1 has the port in args[0] and slot 19 takes no argument, so args[0] is read as an index
  // just for indexed slots.
  int16_t index = indexed ? call.args[0].AsInt16() : 0;
  // Stays in force when no case matches the slot.
  Status status = Status::kMemberNotFound;
  switch (slot) {
    case 0:
      return Get(this, &I::ServerListeningPort, call);
    case 1:
      return PutInt32(this, &I::SetServerListeningPort, call);
    case 2:
      return GetAt(this, &I::ServerAddress, call);
    case 3:
      return GetAt(this, &I::ClientAddress, call);
    case 4:
      return GetAt(this, &I::ClientPort, call);
    case 5:
      return GetAt(this, &I::ClientHostName, call);
    case 6:
      return GetAt(this, &I::ServerApplicationName, call);
    case 7:
      return PutTextAt(this, &I::SetServerApplicationName, call);
    case 8:
      return GetAt(this, &I::ClientApplicationName, call);
    case 9:
      return GetAt(this, &I::ServerFunctionName, call);
    case 10:
      return PutTextAt(this, &I::SetServerFunctionName, call);
    case 11:
      return GetAt(this, &I::FunctionReturnMessage, call);
    case 12:
      return PutTextAt(this, &I::SetFunctionReturnMessage, call);
    case 13:
      return GetAt(this, &I::ReceivedStream, call);
    case 14:
      status = ClearParameters(index);
      break;
    case 15: {
      std::string name = TakeText(call, 1);
      // The index shifts the other arguments by one: args[1] is the name and args[2] the value.
      status = SetParameterValue(index, name, call.args[2]);
      call.args[1] = Variant(name);
      break;
    }
    case 16: {
      std::string name = TakeText(call, 1), value;
      status = GetParameterValue(index, name, &value);
      call.args[1] = Variant(name);
      // Breaks rather than returns even on failure, so the index below is still stored back.
      if (Succeeded(status)) call.result = Variant(value);
      break;
    }
    case 17:
      status = GetParametersList(index, call.args[1].AsTextArray());
      break;
    case 18:
      status = SetParametersList(index, call.args[1].AsTextArray());
      break;
    case 19:
      return WaitRequest();
    case 20:
      return StopWaiting();
    case 21:
      status = ReturnFunction(index);
      break;
  }
  // The members take Index by reference and may change it, so the local copy is stored whatever
  // the status.
  if (indexed) call.args[0] = Variant(index);
  return status;
}

}  // namespace zorvanetic::surface
