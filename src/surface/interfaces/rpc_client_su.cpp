// _RpcClientSU and __RpcClientSU: their member tables, bound to the native client
// control, the typed methods that run them, and the control as hosts get it.
#include "surface/interfaces/control_site.h"
#include "surface/interfaces/early_call.h"
#include "surface/interfaces/interface_tables.h"
#include "surface/interfaces/member_rows.h"
#include "surface/interfaces/objects.h"
#include "zorvanetic/surface/interfaces/rpc_client_su_interface.h"

namespace zorvanetic::surface {
namespace {

using namespace rows;
using N = RpcClientSU;
using T = ValueType;

// Argument of the text property puts. It lacks the trailing true set on the method arguments
// below, which goes with parameters that the typed methods take as non-const references or
// pointers.
constexpr ArgumentInfo kText[] = {Arg("", T::kText)};
constexpr ArgumentInfo kInt32[] = {Arg("", T::kInt32)};
constexpr ArgumentInfo kParamName[] = {Arg("ParamName", T::kText, true)};
constexpr ArgumentInfo kNameValue[] = {Arg("ParamName", T::kText, true),
                                       Arg("ParamValue", T::kVariant, true)};
constexpr ArgumentInfo kList[] = {Arg("ParametersList", T::kTextArray, true)};
// The second true goes with the three arguments that CallFunction takes as pointers, which can be
// null where a reference cannot. Only noWait also names a default, written as text.
constexpr ArgumentInfo kCallFunction[] = {Arg("ServerFunctionName", T::kText, true, true),
                                          Arg("ServerApplicationName", T::kText, true, true),
                                          Arg("noWait", T::kBoolean, true, true, "False")};

// Each row ties a member name and number to a native member function. A readable and writable
// property takes two rows with the same name and number, as ServerAddress does with 0x68030009, so
// picking a row needs the kind as well as the name. The table must stay constexpr because Run
// passes it as a template argument.
constexpr std::array kMembers = PropertiesNotBrowsable(std::array{
    Get<&N::ClientAddress>("ClientAddress", 0x6803000C),
    Get<&N::ClientPort>("ClientPort", 0x6803000B),
    Get<&N::ClientHostName>("ClientHostName", 0x6803000A),
    Get<&N::ServerAddress>("ServerAddress", 0x68030009),
    Put<&N::SetServerAddress>("ServerAddress", 0x68030009, kText),
    Get<&N::ServerListeningPort>("ServerListeningPort", 0x68030008),
    Put<&N::SetServerListeningPort>("ServerListeningPort", 0x68030008, kInt32),
    Get<&N::ServerPort>("ServerPort", 0x68030007),
    Get<&N::ServerHostName>("ServerHostName", 0x68030006),
    Get<&N::ServerApplicationName>("ServerApplicationName", 0x68030005),
    Put<&N::SetServerApplicationName>("ServerApplicationName", 0x68030005, kText),
    Get<&N::ClientApplicationName>("ClientApplicationName", 0x68030004),
    Put<&N::SetClientApplicationName>("ClientApplicationName", 0x68030004, kText),
    Get<&N::ServerFunctionName>("ServerFunctionName", 0x68030003),
    Put<&N::SetServerFunctionName>("ServerFunctionName", 0x68030003, kText),
    Get<&N::FunctionReturnMessage>("FunctionReturnMessage", 0x68030002),
    Get<&N::ReceivedStream>("ReceivedStream", 0x68030001),
    Get<&N::AnswerTimeOut>("AnswerTimeOut", 0x68030000),
    Put<&N::SetAnswerTimeOut>("AnswerTimeOut", 0x68030000, kInt32),
    Method<&N::ClearParameters>("ClearParameters", 0x60030010),
    Method<&N::SetParameterValue>("SetParameterValue", 0x60030011, kNameValue),
    Method<&N::GetParameterValue>("GetParameterValue", 0x60030012, kParamName),
    Method<&N::CallFunction>("CallFunction", 0x60030013, kCallFunction),
    Method<&N::GetParametersList>("GetParametersList", 0x60030014, kList),
    Method<&N::SetParametersList>("SetParametersList", 0x60030015, kList),
});

// The names must match the strings that RpcClientSUObject passes to Raise. Neither event has
// arguments.
constexpr MemberInfo kEvents[] = {
    Event("TimeOut", 1),
    Event("FunctionReturned", 2),
};

constexpr MemberKind kGet = MemberKind::kPropertyGet, kPut = MemberKind::kPropertyPut;

// Table, name and kind are template arguments, so early::Call knows them at compile time. Each
// parameter arrives as the caller's own variable and not a copy: a std::string& stays writable and
// a const std::string& stays const. Temporaries do not bind to P&, which is why the callers pass
// named parameters.
template <early::Name kName, MemberKind kKind = MemberKind::kMethod, typename... P>
Status Run(DualInterface& self, P&... params) {
  return early::Call<kMembers, kName, kKind>(self, params...);
}

// Joins the typed interface to the native control and passes the native events on through Raise.
// kRpcClientSUEvents is defined further down, so its declaration has to come from an include.
class RpcClientSUObject final
    : public ControlSite<RpcClientSUInterface, RpcClientSU, control_face::Which::kClient,
                         kRpcClientSUEvents> {
 public:
  // The handlers capture a bare this, which is good only as long as the destructor clears them.
  explicit RpcClientSUObject(platform::EventLoop& loop) : ControlSite(loop) {
    Control().TimeOut.Add([this] { Raise("TimeOut"); });
    Control().FunctionReturned.Add([this] { Raise("FunctionReturned"); });
  }
  // Runs before the ControlSite part is destroyed, so Control() still works here. Without the
  // clearing, an event raised during the rest of the teardown would call Raise on an object whose
  // derived part is gone.
  ~RpcClientSUObject() override {
    Control().TimeOut.Clear();
    Control().FunctionReturned.Clear();
  }
};

}  // namespace

constinit const InterfaceInfo kRpcClientSUInterface =
    Dual("_RpcClientSU", ids::kIRpcClientSU, kMembers);
constinit const InterfaceInfo kRpcClientSUEvents =
    Events("__RpcClientSU", ids::kEventsRpcClientSU, kEvents);

// Refers to a static object: callers neither free it nor need to keep this object alive for it.
const InterfaceInfo& RpcClientSUInterface::Info() const { return kRpcClientSUInterface; }

// The caller owns the returned reference. RpcClientSUObject is local to this file, so outside code
// sees only an Unknown.
Unknown* NewRpcClientSU(platform::EventLoop& loop) {
  return NewObject<RpcClientSUObject, RpcClientSUInterface>(loop);
}

// In the getters the result pointer goes last and unchanged to early::Call, and the Status that
// comes back is returned as it is.
Status RpcClientSUInterface::ClientAddress(std::string* result) {
  return Run<"ClientAddress", kGet>(*this, result);
}
Status RpcClientSUInterface::ClientPort(int32_t* result) {
  return Run<"ClientPort", kGet>(*this, result);
}
Status RpcClientSUInterface::ClientHostName(std::string* result) {
  return Run<"ClientHostName", kGet>(*this, result);
}
Status RpcClientSUInterface::ServerAddress(std::string* result) {
  return Run<"ServerAddress", kGet>(*this, result);
}
// Same name as the getter above; only kPut selects the row bound to SetServerAddress.
Status RpcClientSUInterface::SetServerAddress(const std::string& value) {
  return Run<"ServerAddress", kPut>(*this, value);
}
Status RpcClientSUInterface::ServerListeningPort(int32_t* result) {
  return Run<"ServerListeningPort", kGet>(*this, result);
}
Status RpcClientSUInterface::SetServerListeningPort(int32_t value) {
  return Run<"ServerListeningPort", kPut>(*this, value);
}
Status RpcClientSUInterface::ServerPort(int32_t* result) {
  return Run<"ServerPort", kGet>(*this, result);
}
Status RpcClientSUInterface::ServerHostName(std::string* result) {
  return Run<"ServerHostName", kGet>(*this, result);
}
Status RpcClientSUInterface::ServerApplicationName(std::string* result) {
  return Run<"ServerApplicationName", kGet>(*this, result);
}
Status RpcClientSUInterface::SetServerApplicationName(const std::string& value) {
  return Run<"ServerApplicationName", kPut>(*this, value);
}
Status RpcClientSUInterface::ClientApplicationName(std::string* result) {
  return Run<"ClientApplicationName", kGet>(*this, result);
}
Status RpcClientSUInterface::SetClientApplicationName(const std::string& value) {
  return Run<"ClientApplicationName", kPut>(*this, value);
}
Status RpcClientSUInterface::ServerFunctionName(std::string* result) {
  return Run<"ServerFunctionName", kGet>(*this, result);
}
Status RpcClientSUInterface::SetServerFunctionName(const std::string& value) {
  return Run<"ServerFunctionName", kPut>(*this, value);
}
Status RpcClientSUInterface::FunctionReturnMessage(std::string* result) {
  return Run<"FunctionReturnMessage", kGet>(*this, result);
}
Status RpcClientSUInterface::ReceivedStream(std::string* result) {
  return Run<"ReceivedStream", kGet>(*this, result);
}
Status RpcClientSUInterface::AnswerTimeOut(int32_t* result) {
  return Run<"AnswerTimeOut", kGet>(*this, result);
}
Status RpcClientSUInterface::SetAnswerTimeOut(int32_t value) {
  return Run<"AnswerTimeOut", kPut>(*this, value);
}
Status RpcClientSUInterface::ClearParameters() { return Run<"ClearParameters">(*this); }
Status RpcClientSUInterface::SetParameterValue(std::string& ParamName, Variant& ParamValue) {
  return Run<"SetParameterValue">(*this, ParamName, ParamValue);
}
// kParamName lists ParamName alone; the trailing result pointer is not part of the argument list.
Status RpcClientSUInterface::GetParameterValue(std::string& ParamName, std::string* result) {
  return Run<"GetParameterValue">(*this, ParamName, result);
}
// The pointers follow the order of kCallFunction, with result after them. Swapping the first two
// would still compile, as both are std::string*.
Status RpcClientSUInterface::CallFunction(std::string* ServerFunctionName,
                                          std::string* ServerApplicationName, bool* noWait,
                                          bool* result) {
  return Run<"CallFunction">(*this, ServerFunctionName, ServerApplicationName, noWait, result);
}
// Has no result pointer, so a list can come back only through ParametersList.
Status RpcClientSUInterface::GetParametersList(TextArray& ParametersList) {
  return Run<"GetParametersList">(*this, ParametersList);
}
Status RpcClientSUInterface::SetParametersList(TextArray& ParametersList) {
  return Run<"SetParametersList">(*this, ParametersList);
}

}  // namespace zorvanetic::surface
