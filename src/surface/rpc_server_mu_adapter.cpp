/*
 * Connects the native server control to hosts in both directions. Inbound calls run the matching
 * control_ member inside Guard and return a Status, with a null check first where a result pointer
 * is taken. Outbound, the constructor subscribes to the control's FunctionRequested and passes it
 * on as an event, carrying the request id by reference so that a sink can change it. Most calls
 * take an Index that is forwarded to the control.
 */
#include "surface/rpc_server_mu_adapter.h"

#include "surface/control_face.h"
#include "zorvanetic/surface/ids.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

RpcServerMUAdapter::RpcServerMUAdapter(platform::EventLoop& loop) : ControlSite(loop) {
  // The handler captures a bare this, so it must not stay subscribed longer than the adapter
  // lives; the destructor removes it. id is a reference, which lets a change made by a sink travel
  // back to the control.
  control_->FunctionRequested.Add([this](int16_t& id) { RaiseFunctionRequested(id); });
}

// Clear drops all handlers of the event, not just the one added by the constructor.
RpcServerMUAdapter::~RpcServerMUAdapter() { control_->FunctionRequested.Clear(); }

void RpcServerMUAdapter::RaiseFunctionRequested(int16_t& request_id) {
  Variant id(request_id);
  // The argument points at the local id, so it is valid just for the duration of FireEvent.
  Argument arg = Argument::ByRef(&id);
  FireEvent("FunctionRequested", kFunctionRequestedDispid, std::span<Argument>(&arg, 1));
  // A sink can store a value of another kind in id, and then the original number is kept. Starting
  // from 3, a sink that stores the Int16 value 5 makes request_id 5, while one that stores the
  // text "5" leaves it at 3.
  if (id.Kind() == VariantKind::kInt16) request_id = id.AsInt16();
}

Status RpcServerMUAdapter::ServerListeningPort(int32_t* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  return Guard([&] { *result = control_->ServerListeningPort(); });
}

Status RpcServerMUAdapter::SetServerListeningPort(int32_t value) {
  return Guard([&] { control_->SetServerListeningPort(value); });
}

// The value comes back through result and the Status reports the outcome. ZV_GET_AT(ClientPort,
// int32_t) becomes Status ClientPort(int16_t& Index, int32_t* result).
#define ZV_GET_AT(Member, Type)                                     \
  Status RpcServerMUAdapter::Member(int16_t& Index, Type* result) { \
    if (result == nullptr) return Status::kInvalidArgument;         \
    return Guard([&] { *result = control_->Member(Index); });       \
  }
// Takes no Type because the indexed properties that can be written are all texts.
#define ZV_PUT_AT(Member)                                                            \
  Status RpcServerMUAdapter::Set##Member(int16_t& Index, const std::string& value) { \
    return Guard([&] { control_->Set##Member(Index, value); });                      \
  }

ZV_GET_AT(ServerAddress, std::string)
ZV_GET_AT(ClientAddress, std::string)
ZV_GET_AT(ClientPort, int32_t)
ZV_GET_AT(ClientHostName, std::string)
ZV_GET_AT(ServerApplicationName, std::string)
ZV_PUT_AT(ServerApplicationName)
ZV_GET_AT(ClientApplicationName, std::string)
ZV_GET_AT(ServerFunctionName, std::string)
ZV_PUT_AT(ServerFunctionName)
ZV_GET_AT(FunctionReturnMessage, std::string)
ZV_PUT_AT(FunctionReturnMessage)
ZV_GET_AT(ReceivedStream, std::string)

#undef ZV_GET_AT
#undef ZV_PUT_AT

Status RpcServerMUAdapter::ClearParameters(int16_t& Index) {
  return Guard([&] { control_->ClearParameters(Index); });
}

Status RpcServerMUAdapter::SetParameterValue(int16_t& Index, std::string& ParamName,
                                             Variant& ParamValue) {
  // The name and value are the caller's own objects, passed on without a copy made here.
  return Guard([&] { control_->SetParameterValue(Index, ParamName, ParamValue); });
}

Status RpcServerMUAdapter::GetParameterValue(int16_t& Index, std::string& ParamName,
                                             std::string* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  return Guard([&] { *result = control_->GetParameterValue(Index, ParamName); });
}

Status RpcServerMUAdapter::GetParametersList(int16_t& Index, TextArray& ParametersList) {
  return Guard([&] { control_->GetParametersList(Index, ParametersList); });
}

Status RpcServerMUAdapter::SetParametersList(int16_t& Index, TextArray& ParametersList) {
  return Guard([&] { control_->SetParametersList(Index, ParametersList); });
}

Status RpcServerMUAdapter::WaitRequest() {
  return Guard([&] { control_->WaitRequest(); });
}

Status RpcServerMUAdapter::StopWaiting() {
  return Guard([&] { control_->StopWaiting(); });
}

Status RpcServerMUAdapter::ReturnFunction(int16_t& Index) {
  return Guard([&] { control_->ReturnFunction(Index); });
}

Status RpcServerMUAdapter::EventInterface(Guid* iid) {
  // iid is written directly rather than inside Guard, so the null check is the one way this call
  // fails.
  if (iid == nullptr) return Status::kInvalidArgument;
  *iid = ids::kEventsRpcServerMU;
  return Status::kOk;
}

}  // namespace zorvanetic::surface
