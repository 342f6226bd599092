/*
 * Turns a numbered slot call into a typed call on the virtual members of the client interface. The
 * caller fills the SlotCall with arguments and present flags, and CallSlot picks the member by
 * slot number and returns its Status. Plain properties go through the slot helpers, while methods
 * with parameters unpack their arguments here, call the member and put names and results back into
 * the same SlotCall. A slot number without a case ends in kMemberNotFound.
 */
#include "zorvanetic/surface/rpc_client_su_interface.h"

#include "surface/slot_helpers.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

const InterfaceInfo& RpcClientSUInterface::Info() const { return *FindInterface(kIid); }

Status RpcClientSUInterface::CallSlot(size_t slot, SlotCall& call) {
  using I = RpcClientSUInterface;
  using namespace slots;
  switch (slot) {
    case 0:
      return Get(this, &I::ClientAddress, call);
    case 1:
      return Get(this, &I::ClientPort, call);
    case 2:
      return Get(this, &I::ClientHostName, call);
    case 3:
      return Get(this, &I::ServerAddress, call);
    case 4:
      return PutText(this, &I::SetServerAddress, call);
    case 5:
      return Get(this, &I::ServerListeningPort, call);
    case 6:
      return PutInt32(this, &I::SetServerListeningPort, call);
    case 7:
      return Get(this, &I::ServerPort, call);
    case 8:
      return Get(this, &I::ServerHostName, call);
    case 9:
      return Get(this, &I::ServerApplicationName, call);
    case 10:
      return PutText(this, &I::SetServerApplicationName, call);
    case 11:
      return Get(this, &I::ClientApplicationName, call);
    case 12:
      return PutText(this, &I::SetClientApplicationName, call);
    case 13:
      return Get(this, &I::ServerFunctionName, call);
    case 14:
      return PutText(this, &I::SetServerFunctionName, call);
    case 15:
      return Get(this, &I::FunctionReturnMessage, call);
    case 16:
      return Get(this, &I::ReceivedStream, call);
    case 17:
      return Get(this, &I::AnswerTimeOut, call);
    case 18:
      return PutInt32(this, &I::SetAnswerTimeOut, call);
    case 19:
      return ClearParameters();
    case 20: {
      std::string name = TakeText(call, 0);
      Status status = SetParameterValue(name, call.args[1]);
      // The member works on the local name, so the name goes back into args[0] afterwards, even
      // when the call failed. args[1] needs no such step because it was passed directly.
      call.args[0] = Variant(name);
      return status;
    }
    case 21: {
      std::string name = TakeText(call, 0), value;
      Status status = GetParameterValue(name, &value);
      call.args[0] = Variant(name);
      // A failed call leaves call.result as it was.
      if (Succeeded(status)) call.result = Variant(value);
      return status;
    }
    case 22: {
      std::string function, application;
      bool no_wait = false, returned = false;
      if (call.present[0]) function = TakeText(call, 0);
      if (call.present[1]) application = TakeText(call, 1);
      if (call.present[2]) no_wait = call.args[2].AsBoolean();
      // A null pointer tells CallFunction that the argument was left out, which differs from
      // passing an empty text or False. With just the function name given, the call is
      // CallFunction(&function, nullptr, nullptr, &returned).
      Status status = CallFunction(call.present[0] ? &function : nullptr,
                                   call.present[1] ? &application : nullptr,
                                   call.present[2] ? &no_wait : nullptr, &returned);
      if (Succeeded(status)) call.result = Variant(returned);
      return status;
    }
    case 23:
      return GetParametersList(call.args[0].AsTextArray());
    case 24:
      return SetParametersList(call.args[0].AsTextArray());
  }
  return Status::kMemberNotFound;
}

}  // namespace zorvanetic::surface
