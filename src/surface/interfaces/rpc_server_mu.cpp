// _RpcServerMU and __RpcServerMU: their member tables, bound to the native server
// control, the typed methods that run them, and the control as hosts get it.
#include "surface/interfaces/control_site.h"
#include "surface/interfaces/early_call.h"
#include "surface/interfaces/interface_tables.h"
#include "surface/interfaces/member_rows.h"
#include "surface/interfaces/objects.h"
#include "zorvanetic/surface/interfaces/rpc_server_mu_interface.h"

namespace zorvanetic::surface {
namespace {

using namespace rows;
using N = RpcServerMU;
using T = ValueType;

constexpr ArgumentInfo kInt32[] = {Arg("", T::kInt32)};
constexpr ArgumentInfo kIndex[] = {Arg("Index", T::kInt16, true)};
// The index comes first and the put value last, which is the order SetServerApplicationName and
// the other indexed puts pass to Run.
constexpr ArgumentInfo kIndexText[] = {Arg("Index", T::kInt16, true), Arg("", T::kText)};
constexpr ArgumentInfo kIndexName[] = {Arg("Index", T::kInt16, true),
                                       Arg("ParamName", T::kText, true)};
constexpr ArgumentInfo kIndexNameValue[] = {Arg("Index", T::kInt16, true),
                                            Arg("ParamName", T::kText, true),
                                            Arg("ParamValue", T::kVariant, true)};
constexpr ArgumentInfo kIndexList[] = {Arg("Index", T::kInt16, true),
                                       Arg("ParametersList", T::kTextArray, true)};
// The by-reference flag agrees with the Argument::ByRef that RaiseFunctionRequested passes; the
// two have to change together.
constexpr ArgumentInfo kRequestId[] = {Arg("RequestID", T::kInt16, true)};

// Index is the first argument of every row except the two for ServerListeningPort and the methods
// WaitRequest and StopWaiting, which take none. The method numbers jump from 0x60030012 to
// 0x60030016; they are written by hand, so the gap stays whatever the order of the rows.
constexpr std::array kMembers = PropertiesNotBrowsable(std::array{
    Get<&N::ServerListeningPort>("ServerListeningPort", 0x68030009),
    Put<&N::SetServerListeningPort>("ServerListeningPort", 0x68030009, kInt32),
    Get<&N::ServerAddress>("ServerAddress", 0x68030008, kIndex),
    Get<&N::ClientAddress>("ClientAddress", 0x68030007, kIndex),
    Get<&N::ClientPort>("ClientPort", 0x68030006, kIndex),
    Get<&N::ClientHostName>("ClientHostName", 0x68030005, kIndex),
    Get<&N::ServerApplicationName>("ServerApplicationName", 0x68030004, kIndex),
    Put<&N::SetServerApplicationName>("ServerApplicationName", 0x68030004, kIndexText),
    Get<&N::ClientApplicationName>("ClientApplicationName", 0x68030003, kIndex),
    Get<&N::ServerFunctionName>("ServerFunctionName", 0x68030002, kIndex),
    Put<&N::SetServerFunctionName>("ServerFunctionName", 0x68030002, kIndexText),
    Get<&N::FunctionReturnMessage>("FunctionReturnMessage", 0x68030001, kIndex),
    Put<&N::SetFunctionReturnMessage>("FunctionReturnMessage", 0x68030001, kIndexText),
    Get<&N::ReceivedStream>("ReceivedStream", 0x68030000, kIndex),
    Method<&N::ClearParameters>("ClearParameters", 0x6003000E, kIndex),
    Method<&N::SetParameterValue>("SetParameterValue", 0x6003000F, kIndexNameValue),
    Method<&N::GetParameterValue>("GetParameterValue", 0x60030010, kIndexName),
    Method<&N::GetParametersList>("GetParametersList", 0x60030011, kIndexList),
    Method<&N::SetParametersList>("SetParametersList", 0x60030012, kIndexList),
    Method<&N::WaitRequest>("WaitRequest", 0x60030016),
    Method<&N::StopWaiting>("StopWaiting", 0x60030017),
    Method<&N::ReturnFunction>("ReturnFunction", 0x60030018, kIndex),
});

// FunctionRequested has to match the name given to Raise, and its one argument the span of one
// passed with it.
constexpr MemberInfo kEvents[] = {
    Event("FunctionRequested", 1, kRequestId),
};

constexpr MemberKind kGet = MemberKind::kPropertyGet, kPut = MemberKind::kPropertyPut;

template <early::Name kName, MemberKind kKind = MemberKind::kMethod, typename... P>
Status Run(DualInterface& self, P&... params) {
  return early::Call<kMembers, kName, kKind>(self, params...);
}

class RpcServerMUObject final
    : public ControlSite<RpcServerMUInterface, RpcServerMU, control_face::Which::kServer,
                         kRpcServerMUEvents> {
 public:
  // The handler takes the id by reference and passes that reference on; taking it by value would
  // lose a sink's change before it reached the native control.
  explicit RpcServerMUObject(platform::EventLoop& loop) : ControlSite(loop) {
    Control().FunctionRequested.Add([this](int16_t& id) { RaiseFunctionRequested(id); });
  }
  // The handler holds a bare this, so it has to go before the object does; the body runs while the
  // base part, and so Control(), is still whole.
  ~RpcServerMUObject() override { Control().FunctionRequested.Clear(); }

 private:
  // RequestID is by reference: a sink's change comes back to the raising step.
  void RaiseFunctionRequested(int16_t& request_id) {
    // Sinks work on this Variant and not on request_id itself, so what they store can be checked
    // before it is copied back. With request 3, a sink that stores the 16-bit value 0 makes
    // request_id 0, while one that stores text leaves it at 3.
    Variant id(request_id);
    // Points at the local id, so the argument is good only until this method returns and a sink
    // must not keep it.
    Argument arg = Argument::ByRef(&id);
    // A span over the single local, which saves building an array. Raise has to finish with its
    // sinks before it returns, because the next line reads what they left in id.
    Raise("FunctionRequested", std::span<Argument>(&arg, 1));
    // The kind is tested because a sink can store something else in the Variant. Nothing is
    // converted, so a number of another kind is ignored as well.
    if (id.Kind() == VariantKind::kInt16) request_id = id.AsInt16();
  }
};

}  // namespace

constinit const InterfaceInfo kRpcServerMUInterface =
    Dual("_RpcServerMU", ids::kIRpcServerMU, kMembers);
constinit const InterfaceInfo kRpcServerMUEvents =
    Events("__RpcServerMU", ids::kEventsRpcServerMU, kEvents);

const InterfaceInfo& RpcServerMUInterface::Info() const { return kRpcServerMUInterface; }

// Returns a counted reference that the caller has to release.
Unknown* NewRpcServerMU(platform::EventLoop& loop) {
  return NewObject<RpcServerMUObject, RpcServerMUInterface>(loop);
}

Status RpcServerMUInterface::ServerListeningPort(int32_t* result) {
  return Run<"ServerListeningPort", kGet>(*this, result);
}
Status RpcServerMUInterface::SetServerListeningPort(int32_t value) {
  return Run<"ServerListeningPort", kPut>(*this, value);
}
// Index goes before result, matching kIndex, with the result pointer last.
Status RpcServerMUInterface::ServerAddress(int16_t& Index, std::string* result) {
  return Run<"ServerAddress", kGet>(*this, Index, result);
}
Status RpcServerMUInterface::ClientAddress(int16_t& Index, std::string* result) {
  return Run<"ClientAddress", kGet>(*this, Index, result);
}
Status RpcServerMUInterface::ClientPort(int16_t& Index, int32_t* result) {
  return Run<"ClientPort", kGet>(*this, Index, result);
}
Status RpcServerMUInterface::ClientHostName(int16_t& Index, std::string* result) {
  return Run<"ClientHostName", kGet>(*this, Index, result);
}
Status RpcServerMUInterface::ServerApplicationName(int16_t& Index, std::string* result) {
  return Run<"ServerApplicationName", kGet>(*this, Index, result);
}
Status RpcServerMUInterface::SetServerApplicationName(int16_t& Index, const std::string& value) {
  return Run<"ServerApplicationName", kPut>(*this, Index, value);
}
Status RpcServerMUInterface::ClientApplicationName(int16_t& Index, std::string* result) {
  return Run<"ClientApplicationName", kGet>(*this, Index, result);
}
Status RpcServerMUInterface::ServerFunctionName(int16_t& Index, std::string* result) {
  return Run<"ServerFunctionName", kGet>(*this, Index, result);
}
Status RpcServerMUInterface::SetServerFunctionName(int16_t& Index, const std::string& value) {
  return Run<"ServerFunctionName", kPut>(*this, Index, value);
}
Status RpcServerMUInterface::FunctionReturnMessage(int16_t& Index, std::string* result) {
  return Run<"FunctionReturnMessage", kGet>(*this, Index, result);
}
Status RpcServerMUInterface::SetFunctionReturnMessage(int16_t& Index, const std::string& value) {
  return Run<"FunctionReturnMessage", kPut>(*this, Index, value);
}
// The table has no put row for this name, so hosts can read the stream but not replace it.
Status RpcServerMUInterface::ReceivedStream(int16_t& Index, std::string* result) {
  return Run<"ReceivedStream", kGet>(*this, Index, result);
}
Status RpcServerMUInterface::ClearParameters(int16_t& Index) {
  return Run<"ClearParameters">(*this, Index);
}
// The order must stay index, name, value, as in kIndexNameValue.
Status RpcServerMUInterface::SetParameterValue(int16_t& Index, std::string& ParamName,
                                               Variant& ParamValue) {
  return Run<"SetParameterValue">(*this, Index, ParamName, ParamValue);
}
Status RpcServerMUInterface::GetParameterValue(int16_t& Index, std::string& ParamName,
                                               std::string* result) {
  return Run<"GetParameterValue">(*this, Index, ParamName, result);
}
Status RpcServerMUInterface::GetParametersList(int16_t& Index, TextArray& ParametersList) {
  return Run<"GetParametersList">(*this, Index, ParametersList);
}
Status RpcServerMUInterface::SetParametersList(int16_t& Index, TextArray& ParametersList) {
  return Run<"SetParametersList">(*this, Index, ParametersList);
}
// Takes no index and has no result pointer; the number of a request reaches the host through the
// FunctionRequested event.
Status RpcServerMUInterface::WaitRequest() { return Run<"WaitRequest">(*this); }
Status RpcServerMUInterface::StopWaiting() { return Run<"StopWaiting">(*this); }
// Index is the only input, so anything else the call needs must have been set beforehand through
// the control's other members.
Status RpcServerMUInterface::ReturnFunction(int16_t& Index) {
  return Run<"ReturnFunction">(*this, Index);
}

}  // namespace zorvanetic::surface
