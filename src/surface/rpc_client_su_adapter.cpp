/*
 * Forwards the typed members of the client control to the native control_, running the call inside
 * Guard and returning the Status that Guard gives. The constructor hooks the two native events to
 * FireEvent and the destructor unhooks them. Members with a result pointer reject null before the
 * native call is made.
 */
#include "surface/rpc_client_su_adapter.h"

#include "surface/control_face.h"
#include "zorvanetic/surface/ids.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

RpcClientSUAdapter::RpcClientSUAdapter(platform::EventLoop& loop) : ControlSite(loop) {
  // The lambdas keep a bare this; the numbers passed with the names are the dispids declared in
  // the header, and the braces mean no arguments.
  control_->TimeOut.Add([this] { FireEvent("TimeOut", kTimeOutDispid, {}); });
  control_->FunctionReturned.Add(
      [this] { FireEvent("FunctionReturned", kFunctionReturnedDispid, {}); });
}

// control_ belongs to the base and is still there while this body runs, so the handlers go before
// the object they point to does.
RpcClientSUAdapter::~RpcClientSUAdapter() {
  control_->TimeOut.Clear();
  control_->FunctionReturned.Clear();
}

// Defines one getter. The null test comes first because the lambda writes through result.
#define ZV_GET(Member, Type)                                \
  Status RpcClientSUAdapter::Member(Type* result) {         \
    if (result == nullptr) return Status::kInvalidArgument; \
    return Guard([&] { *result = control_->Member(); });    \
  }
// Set##Member pastes the prefix onto the name: ZV_PUT(AnswerTimeOut, int32_t) defines
// SetAnswerTimeOut(int32_t value).
#define ZV_PUT(Member, Type)                             \
  Status RpcClientSUAdapter::Set##Member(Type value) {   \
    return Guard([&] { control_->Set##Member(value); }); \
  }

ZV_GET(ClientAddress, std::string)
ZV_GET(ClientPort, int32_t)
ZV_GET(ClientHostName, std::string)
ZV_GET(ServerAddress, std::string)
ZV_PUT(ServerAddress, const std::string&)
ZV_GET(ServerListeningPort, int32_t)
ZV_PUT(ServerListeningPort, int32_t)
ZV_GET(ServerPort, int32_t)
ZV_GET(ServerHostName, std::string)
ZV_GET(ServerApplicationName, std::string)
ZV_PUT(ServerApplicationName, const std::string&)
ZV_GET(ClientApplicationName, std::string)
ZV_PUT(ClientApplicationName, const std::string&)
ZV_GET(ServerFunctionName, std::string)
ZV_PUT(ServerFunctionName, const std::string&)
ZV_GET(FunctionReturnMessage, std::string)
ZV_GET(ReceivedStream, std::string)
ZV_GET(AnswerTimeOut, int32_t)
ZV_PUT(AnswerTimeOut, int32_t)

#undef ZV_GET
#undef ZV_PUT

Status RpcClientSUAdapter::ClearParameters() {
  return Guard([&] { control_->ClearParameters(); });
}

Status RpcClientSUAdapter::SetParameterValue(std::string& ParamName, Variant& ParamValue) {
  return Guard([&] { control_->SetParameterValue(ParamName, ParamValue); });
}

Status RpcClientSUAdapter::GetParameterValue(std::string& ParamName, std::string* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  return Guard([&] { *result = control_->GetParameterValue(ParamName); });
}

Status RpcClientSUAdapter::CallFunction(std::string* ServerFunctionName,
                                        std::string* ServerApplicationName, bool* noWait,
                                        bool* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  // A sink may release the host's last reference while the call waits: the control
  // then returns false touching nothing, and neither does the rest of this member.
  std::optional<std::string> function, application;
  // Three states are needed, as an omitted noWait is not the same as false.
  std::optional<bool> no_wait;
  if (ServerFunctionName != nullptr) function = *ServerFunctionName;
  if (ServerApplicationName != nullptr) application = *ServerApplicationName;
  if (noWait != nullptr) no_wait = *noWait;
  // The strings are copies, so the call does not depend on the caller's pointers while it waits.
  return Guard([&] { *result = control_->CallFunction(function, application, no_wait); });
}

Status RpcClientSUAdapter::GetParametersList(TextArray& ParametersList) {
  return Guard([&] { control_->GetParametersList(ParametersList); });
}

Status RpcClientSUAdapter::SetParametersList(TextArray& ParametersList) {
  return Guard([&] { control_->SetParametersList(ParametersList); });
}

Status RpcClientSUAdapter::EventInterface(Guid* iid) {
  if (iid == nullptr) return Status::kInvalidArgument;
  *iid = ids::kEventsRpcClientSU;
  return Status::kOk;
}

}  // namespace zorvanetic::surface
