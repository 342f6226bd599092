// _RPCDataClass: its member table, bound to the native call record, and the typed
// methods that run it.
#include <memory>

#include "surface/interfaces/early_call.h"
#include "surface/interfaces/interface_tables.h"
#include "surface/interfaces/member_rows.h"
#include "surface/interfaces/shared_object.h"
#include "zorvanetic/surface/interfaces/rpc_data_class_interface.h"
#include "zorvanetic/surface/interfaces/wrap.h"
#include "zorvanetic/surface/runtime/com_object.h"

namespace zorvanetic::surface {
namespace {

using namespace rows;
using N = RPCDataClass;
using T = ValueType;

constexpr ArgumentInfo kText[] = {Arg("", T::kText)};
constexpr ArgumentInfo kInt32[] = {Arg("", T::kInt32)};
constexpr ArgumentInfo kParamName[] = {Arg("ParamName", T::kText, true)};
constexpr ArgumentInfo kNameValue[] = {Arg("ParamName", T::kText, true),
                                       Arg("ParamValue", T::kVariant, true)};
constexpr ArgumentInfo kList[] = {Arg("ParametersList", T::kTextArray, true)};
// Both arguments are Variants and both are required: PrepareMessage takes them as references, so
// there is no null to stand for a missing one.
constexpr ArgumentInfo kPrepareMessage[] = {Arg("LocalPort", T::kVariant, true),
                                            Arg("LocalHostName", T::kVariant, true)};
constexpr ArgumentInfo kTextToRevert[] = {Arg("TextToRevert", T::kText, true)};
constexpr ArgumentInfo kTextToConvert[] = {Arg("TextToConvert", T::kText, true)};

// N is the record class, so these rows call RPCDataClass and not a control. The numbers are
// written out rather than counted, so moving a row leaves its number alone; a get and its put must
// repeat the same one, as WKA does with 0x68030000. ServerAddress and the properties that start
// with Client have only a get row, so a host can read but not set them. Unlike the control tables,
// this one is not passed through PropertiesNotBrowsable.
constexpr std::array kMembers = {
    Get<&N::ServerAddress>("ServerAddress", 0x6803000A),
    Get<&N::ServerListeningPort>("ServerListeningPort", 0x68030009),
    Put<&N::SetServerListeningPort>("ServerListeningPort", 0x68030009, kInt32),
    Get<&N::ClientAddress>("ClientAddress", 0x68030008),
    Get<&N::ClientPort>("ClientPort", 0x68030007),
    Get<&N::ClientHostName>("ClientHostName", 0x68030006),
    Get<&N::ServerApplicationName>("ServerApplicationName", 0x68030005),
    Put<&N::SetServerApplicationName>("ServerApplicationName", 0x68030005, kText),
    Get<&N::ClientApplicationName>("ClientApplicationName", 0x68030004),
    Get<&N::ServerFunctionName>("ServerFunctionName", 0x68030003),
    Put<&N::SetServerFunctionName>("ServerFunctionName", 0x68030003, kText),
    Get<&N::FunctionReturnMessage>("FunctionReturnMessage", 0x68030002),
    Put<&N::SetFunctionReturnMessage>("FunctionReturnMessage", 0x68030002, kText),
    Get<&N::ReceivedStream>("ReceivedStream", 0x68030001),
    Put<&N::SetReceivedStream>("ReceivedStream", 0x68030001, kText),
    Get<&N::WKA>("WKA", 0x68030000),
    Put<&N::SetWKA>("WKA", 0x68030000, kText),
    Method<&N::ClearParameters>("ClearParameters", 0x6003000C),
    Method<&N::SetParameterValue>("SetParameterValue", 0x6003000D, kNameValue),
    Method<&N::GetParameterValue>("GetParameterValue", 0x6003000E, kParamName),
    Method<&N::GetParametersList>("GetParametersList", 0x6003000F, kList),
    Method<&N::SetParametersList>("SetParametersList", 0x60030010, kList),
    Method<&N::ParseReceivedData>("ParseReceivedData", 0x60030011),
    Method<&N::PrepareMessage>("PrepareMessage", 0x60030012, kPrepareMessage),
    Method<&N::RevertVbCrLf>("RevertVbCrLf", 0x60030013, kTextToRevert),
    Method<&N::ConvertVbCrLf>("ConvertVbCrLf", 0x60030014, kTextToConvert),
};

constexpr MemberKind kGet = MemberKind::kPropertyGet, kPut = MemberKind::kPropertyPut;

// Sits in the unnamed namespace, so it stays separate from the Run of other files and tied to the
// kMembers above. kName and kKind come first because the caller spells them, while P is deduced.
// For SetWKA that gives P = const std::string, and the reference leads to the caller's string
// without a copy.
template <early::Name kName, MemberKind kKind = MemberKind::kMethod, typename... P>
Status Run(DualInterface& self, P&... params) {
  return early::Call<kMembers, kName, kKind>(self, params...);
}

}  // namespace

// constinit demands a compile-time initialiser, so the description is ready before any dynamic
// initialisation that might ask for it.
constinit const InterfaceInfo kRPCDataClassInterface =
    Dual("_RPCDataClass", ids::kIRPCDataClass, kMembers);

// Returns the static description, so the reference outlives the wrapper it was asked through.
const InterfaceInfo& RPCDataClassInterface::Info() const { return kRPCDataClassInterface; }

// Takes a share in the record and gives it to the new object, so the record lives at least as long
// as the wrapper. Each call with a record makes a fresh object: wrapping one record twice gives
// two interface pointers with the same state behind them. A null record gives nullptr.
RPCDataClassInterface* WrapRecord(std::shared_ptr<RPCDataClass> record) {
  return Share<RPCDataClassInterface>(std::move(record));
}

Status RPCDataClassInterface::ServerAddress(std::string* result) {
  return Run<"ServerAddress", kGet>(*this, result);
}
Status RPCDataClassInterface::ServerListeningPort(int32_t* result) {
  return Run<"ServerListeningPort", kGet>(*this, result);
}
// Run binds a reference to this by-value parameter, so that reference is good only until the call
// returns.
Status RPCDataClassInterface::SetServerListeningPort(int32_t value) {
  return Run<"ServerListeningPort", kPut>(*this, value);
}
Status RPCDataClassInterface::ClientAddress(std::string* result) {
  return Run<"ClientAddress", kGet>(*this, result);
}
Status RPCDataClassInterface::ClientPort(int32_t* result) {
  return Run<"ClientPort", kGet>(*this, result);
}
Status RPCDataClassInterface::ClientHostName(std::string* result) {
  return Run<"ClientHostName", kGet>(*this, result);
}
Status RPCDataClassInterface::ServerApplicationName(std::string* result) {
  return Run<"ServerApplicationName", kGet>(*this, result);
}
Status RPCDataClassInterface::SetServerApplicationName(const std::string& value) {
  return Run<"ServerApplicationName", kPut>(*this, value);
}
Status RPCDataClassInterface::ClientApplicationName(std::string* result) {
  return Run<"ClientApplicationName", kGet>(*this, result);
}
Status RPCDataClassInterface::ServerFunctionName(std::string* result) {
  return Run<"ServerFunctionName", kGet>(*this, result);
}
Status RPCDataClassInterface::SetServerFunctionName(const std::string& value) {
  return Run<"ServerFunctionName", kPut>(*this, value);
}
Status RPCDataClassInterface::FunctionReturnMessage(std::string* result) {
  return Run<"FunctionReturnMessage", kGet>(*this, result);
}
// Writable here, whereas the client control has only the get row for this name.
Status RPCDataClassInterface::SetFunctionReturnMessage(const std::string& value) {
  return Run<"FunctionReturnMessage", kPut>(*this, value);
}
Status RPCDataClassInterface::ReceivedStream(std::string* result) {
  return Run<"ReceivedStream", kGet>(*this, result);
}
Status RPCDataClassInterface::SetReceivedStream(const std::string& value) {
  return Run<"ReceivedStream", kPut>(*this, value);
}
Status RPCDataClassInterface::WKA(std::string* result) { return Run<"WKA", kGet>(*this, result); }
Status RPCDataClassInterface::SetWKA(const std::string& value) {
  return Run<"WKA", kPut>(*this, value);
}
Status RPCDataClassInterface::ClearParameters() { return Run<"ClearParameters">(*this); }
Status RPCDataClassInterface::SetParameterValue(std::string& ParamName, Variant& ParamValue) {
  return Run<"SetParameterValue">(*this, ParamName, ParamValue);
}
Status RPCDataClassInterface::GetParameterValue(std::string& ParamName, std::string* result) {
  return Run<"GetParameterValue">(*this, ParamName, result);
}
Status RPCDataClassInterface::GetParametersList(TextArray& ParametersList) {
  return Run<"GetParametersList">(*this, ParametersList);
}
// ParametersList is not const although it is the input: kList marks it by reference, and the
// caller's array is passed on directly.
Status RPCDataClassInterface::SetParametersList(TextArray& ParametersList) {
  return Run<"SetParametersList">(*this, ParametersList);
}
// Takes nothing and gives back only a Status, so its input and its outcome must both lie in the
// record itself.
Status RPCDataClassInterface::ParseReceivedData() { return Run<"ParseReceivedData">(*this); }
// The order is port, host name, result. The first two are both Variant&, so a swap would compile
// and go unnoticed.
Status RPCDataClassInterface::PrepareMessage(Variant& LocalPort, Variant& LocalHostName,
                                             std::string* result) {
  return Run<"PrepareMessage">(*this, LocalPort, LocalHostName, result);
}
// The answer goes to result; TextToRevert is a separate, writable string because kTextToRevert
// marks it by reference.
Status RPCDataClassInterface::RevertVbCrLf(std::string& TextToRevert, std::string* result) {
  return Run<"RevertVbCrLf">(*this, TextToRevert, result);
}
// Same shape as RevertVbCrLf, so only the name given to Run decides which of the two conversions
// is done.
Status RPCDataClassInterface::ConvertVbCrLf(std::string& TextToConvert, std::string* result) {
  return Run<"ConvertVbCrLf">(*this, TextToConvert, result);
}

}  // namespace zorvanetic::surface
