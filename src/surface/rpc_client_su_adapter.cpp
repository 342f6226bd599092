#include "surface/rpc_client_su_adapter.h"

#include "surface/control_face.h"
#include "zorvanetic/surface/ids.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

RpcClientSUAdapter::RpcClientSUAdapter(platform::EventLoop& loop)
    : loop_(loop), control_(std::make_unique<RpcClientSU>(loop)) {
  control_->TimeOut.Add([this] { FireEvent(kTimeOutDispid, {}); });
  control_->FunctionReturned.Add([this] { FireEvent(kFunctionReturnedDispid, {}); });
}

RpcClientSUAdapter::~RpcClientSUAdapter() {
  control_->TimeOut.Clear();
  control_->FunctionReturned.Clear();
}

#define ZV_GET(Member, Type)                                \
  Status RpcClientSUAdapter::Member(Type* result) {         \
    if (result == nullptr) return Status::kInvalidArgument; \
    return Guard([&] { *result = control_->Member(); });    \
  }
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
  // A sink may release the host's last reference while the call waits.
  std::shared_ptr<Object> keep = shared_from_this();
  std::optional<std::string> function, application;
  std::optional<bool> no_wait;
  if (ServerFunctionName != nullptr) function = *ServerFunctionName;
  if (ServerApplicationName != nullptr) application = *ServerApplicationName;
  if (noWait != nullptr) no_wait = *noWait;
  return Guard([&] { *result = control_->CallFunction(function, application, no_wait); });
}

Status RpcClientSUAdapter::GetParametersList(TextArray& ParametersList) {
  return Guard([&] { control_->GetParametersList(ParametersList); });
}

Status RpcClientSUAdapter::SetParametersList(TextArray& ParametersList) {
  return Guard([&] { control_->SetParametersList(ParametersList); });
}

void RpcClientSUAdapter::FireEvent(int32_t dispid, std::span<Argument> args) {
  std::shared_ptr<Object> keep = shared_from_this();
  sinks_.Fire(dispid, args);
  if (keep.use_count() == 1) loop_.Post([keep] {});
}

Status RpcClientSUAdapter::Advise(Dispatch* sink, uint32_t* cookie) {
  return sinks_.Advise(sink, cookie);
}

Status RpcClientSUAdapter::Unadvise(uint32_t cookie) { return sinks_.Unadvise(cookie); }

Status RpcClientSUAdapter::EventInterface(Guid* iid) {
  if (iid == nullptr) return Status::kInvalidArgument;
  *iid = ids::kEventsRpcClientSU;
  return Status::kOk;
}

Status RpcClientSUAdapter::SetExtent(int32_t width, int32_t height) {
  return control_face::SetExtent(*control_, width, height);
}

Status RpcClientSUAdapter::GetExtent(int32_t* width, int32_t* height) {
  return control_face::GetExtent(*control_, width, height);
}

Status RpcClientSUAdapter::SetUserMode(bool run_time) {
  control_->SetUserMode(run_time);
  return Status::kOk;
}

Status RpcClientSUAdapter::IsVisible(bool* visible) {
  return control_face::IsVisible(*control_, visible);
}

Status RpcClientSUAdapter::StatusFlags(int32_t* flags) {
  if (flags == nullptr) return Status::kInvalidArgument;
  *flags = kControlStatusFlags;
  return Status::kOk;
}

// The control keeps nothing with the host's form.
Status RpcClientSUAdapter::Save(PropertyBag* bag) {
  return bag == nullptr ? Status::kInvalidArgument : Status::kOk;
}

Status RpcClientSUAdapter::Load(const PropertyBag&) { return Status::kOk; }

Status RpcClientSUAdapter::DrawFace(FaceImage* image) {
  if (image == nullptr) return Status::kInvalidArgument;
  control_face::Draw(control_face::Which::kClient, *control_, image);
  return Status::kOk;
}

}  // namespace zorvanetic::surface
