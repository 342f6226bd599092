/*
 * Exposes a native call record through a Status-returning interface. Each call runs its record
 * operation as a lambda inside Guard, and the outcome comes back as a Status. Members that produce
 * a value check the result pointer before they enter Guard. The simple properties are stamped out
 * by two macros, and the methods with parameters are written by hand. The state lives in the
 * shared record, so other holders of the same record see changes made here.
 */
#include "surface/rpc_data_class_adapter.h"

namespace zorvanetic::surface {

// A null record is replaced by a fresh one, so the other members can use record_ without a null
// check.
RPCDataClassAdapter::RPCDataClassAdapter(std::shared_ptr<RPCDataClass> record)
    : record_(record ? std::move(record) : std::make_shared<RPCDataClass>()) {}

// The record is read before the assignment, so a getter that throws leaves *result unchanged.
// ZV_GET(ClientPort, int32_t) becomes Status ClientPort(int32_t* result), which stores
// record_->ClientPort().
#define ZV_GET(Member, Type)                                \
  Status RPCDataClassAdapter::Member(Type* result) {        \
    if (result == nullptr) return Status::kInvalidArgument; \
    return Guard([&] { *result = record_->Member(); });     \
  }
// Type is the whole parameter type, so texts can be passed as const std::string& and numbers by
// value.
#define ZV_PUT(Member, Type)                            \
  Status RPCDataClassAdapter::Set##Member(Type value) { \
    return Guard([&] { record_->Set##Member(value); }); \
  }

// ServerAddress, ClientAddress, ClientPort, ClientHostName and ClientApplicationName have a ZV_GET
// line but no ZV_PUT line, which makes them read-only through this interface.
ZV_GET(ServerAddress, std::string)
ZV_GET(ServerListeningPort, int32_t)
ZV_PUT(ServerListeningPort, int32_t)
ZV_GET(ClientAddress, std::string)
ZV_GET(ClientPort, int32_t)
ZV_GET(ClientHostName, std::string)
ZV_GET(ServerApplicationName, std::string)
ZV_PUT(ServerApplicationName, const std::string&)
ZV_GET(ClientApplicationName, std::string)
ZV_GET(ServerFunctionName, std::string)
ZV_PUT(ServerFunctionName, const std::string&)
ZV_GET(FunctionReturnMessage, std::string)
ZV_PUT(FunctionReturnMessage, const std::string&)
ZV_GET(ReceivedStream, std::string)
ZV_PUT(ReceivedStream, const std::string&)
ZV_GET(WKA, std::string)
ZV_PUT(WKA, const std::string&)

#undef ZV_GET
#undef ZV_PUT

Status RPCDataClassAdapter::ClearParameters() {
  return Guard([&] { record_->ClearParameters(); });
}

Status RPCDataClassAdapter::SetParameterValue(std::string& ParamName, Variant& ParamValue) {
  return Guard([&] { record_->SetParameterValue(ParamName, ParamValue); });
}

Status RPCDataClassAdapter::GetParameterValue(std::string& ParamName, std::string* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  return Guard([&] { *result = record_->GetParameterValue(ParamName); });
}

Status RPCDataClassAdapter::GetParametersList(TextArray& ParametersList) {
  return Guard([&] { record_->GetParametersList(ParametersList); });
}

Status RPCDataClassAdapter::SetParametersList(TextArray& ParametersList) {
  return Guard([&] { record_->SetParametersList(ParametersList); });
}

Status RPCDataClassAdapter::ParseReceivedData() {
  return Guard([&] { record_->ParseReceivedData(); });
}

Status RPCDataClassAdapter::PrepareMessage(Variant& LocalPort, Variant& LocalHostName,
                                           std::string* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  // *result is assigned after PrepareMessage has returned, so a throw leaves the caller's text
  // alone.
  return Guard([&] { *result = record_->PrepareMessage(LocalPort, LocalHostName); });
}

Status RPCDataClassAdapter::RevertVbCrLf(std::string& TextToRevert, std::string* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  return Guard([&] { *result = record_->RevertVbCrLf(TextToRevert); });
}

Status RPCDataClassAdapter::ConvertVbCrLf(std::string& TextToConvert, std::string* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  return Guard([&] { *result = record_->ConvertVbCrLf(TextToConvert); });
}

}  // namespace zorvanetic::surface
