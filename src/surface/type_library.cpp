#include "zorvanetic/surface/type_library.h"

#include "zorvanetic/automation/text.h"
#include "zorvanetic/surface/ids.h"

namespace zorvanetic::surface {
namespace {

using K = MemberKind;
using T = ValueType;

constexpr ArgumentInfo kText[] = {{"", T::kText}};
constexpr ArgumentInfo kInt32[] = {{"", T::kInt32}};
constexpr ArgumentInfo kVariantValue[] = {{"", T::kVariant}};
constexpr ArgumentInfo kObjectValue[] = {{"", T::kObject}};
constexpr ArgumentInfo kIndex[] = {{"Index", T::kInt16, true}};
constexpr ArgumentInfo kIndexText[] = {{"Index", T::kInt16, true}, {"", T::kText}};
constexpr ArgumentInfo kParamName[] = {{"ParamName", T::kText, true}};
constexpr ArgumentInfo kNameValue[] = {{"ParamName", T::kText, true},
                                       {"ParamValue", T::kVariant, true}};
constexpr ArgumentInfo kList[] = {{"ParametersList", T::kTextArray, true}};
constexpr ArgumentInfo kIndexName[] = {{"Index", T::kInt16, true}, {"ParamName", T::kText, true}};
constexpr ArgumentInfo kIndexNameValue[] = {
    {"Index", T::kInt16, true}, {"ParamName", T::kText, true}, {"ParamValue", T::kVariant, true}};
constexpr ArgumentInfo kIndexList[] = {{"Index", T::kInt16, true},
                                       {"ParametersList", T::kTextArray, true}};
constexpr ArgumentInfo kCallFunction[] = {{"ServerFunctionName", T::kText, true, true},
                                          {"ServerApplicationName", T::kText, true, true},
                                          {"noWait", T::kBoolean, true, true, "False"}};
constexpr ArgumentInfo kPrepareMessage[] = {{"LocalPort", T::kVariant, true},
                                            {"LocalHostName", T::kVariant, true}};
constexpr ArgumentInfo kTextToRevert[] = {{"TextToRevert", T::kText, true}};
constexpr ArgumentInfo kTextToConvert[] = {{"TextToConvert", T::kText, true}};
constexpr ArgumentInfo kAdd[] = {
    {"Key", T::kText, true}, {"Value", T::kVariant, true}, {"sKey", T::kText, true, true}};
constexpr ArgumentInfo kIndexKey[] = {{"vntIndexKey", T::kVariant, true}};
constexpr ArgumentInfo kRequestId[] = {{"RequestID", T::kInt16, true}};
constexpr std::span<const ArgumentInfo> kNone;

// Properties of the controls are hidden from property browsers (last field true).
constexpr MemberInfo kRpcClientSUMembers[] = {
    {"ClientAddress", K::kPropertyGet, 0x6803000C, kNone, T::kText, true},
    {"ClientPort", K::kPropertyGet, 0x6803000B, kNone, T::kInt32, true},
    {"ClientHostName", K::kPropertyGet, 0x6803000A, kNone, T::kText, true},
    {"ServerAddress", K::kPropertyGet, 0x68030009, kNone, T::kText, true},
    {"ServerAddress", K::kPropertyPut, 0x68030009, kText, T::kNone, true},
    {"ServerListeningPort", K::kPropertyGet, 0x68030008, kNone, T::kInt32, true},
    {"ServerListeningPort", K::kPropertyPut, 0x68030008, kInt32, T::kNone, true},
    {"ServerPort", K::kPropertyGet, 0x68030007, kNone, T::kInt32, true},
    {"ServerHostName", K::kPropertyGet, 0x68030006, kNone, T::kText, true},
    {"ServerApplicationName", K::kPropertyGet, 0x68030005, kNone, T::kText, true},
    {"ServerApplicationName", K::kPropertyPut, 0x68030005, kText, T::kNone, true},
    {"ClientApplicationName", K::kPropertyGet, 0x68030004, kNone, T::kText, true},
    {"ClientApplicationName", K::kPropertyPut, 0x68030004, kText, T::kNone, true},
    {"ServerFunctionName", K::kPropertyGet, 0x68030003, kNone, T::kText, true},
    {"ServerFunctionName", K::kPropertyPut, 0x68030003, kText, T::kNone, true},
    {"FunctionReturnMessage", K::kPropertyGet, 0x68030002, kNone, T::kText, true},
    {"ReceivedStream", K::kPropertyGet, 0x68030001, kNone, T::kText, true},
    {"AnswerTimeOut", K::kPropertyGet, 0x68030000, kNone, T::kInt32, true},
    {"AnswerTimeOut", K::kPropertyPut, 0x68030000, kInt32, T::kNone, true},
    {"ClearParameters", K::kMethod, 0x60030010, kNone},
    {"SetParameterValue", K::kMethod, 0x60030011, kNameValue},
    {"GetParameterValue", K::kMethod, 0x60030012, kParamName, T::kText},
    {"CallFunction", K::kMethod, 0x60030013, kCallFunction, T::kBoolean},
    {"GetParametersList", K::kMethod, 0x60030014, kList},
    {"SetParametersList", K::kMethod, 0x60030015, kList},
};

constexpr MemberInfo kRpcClientSUEvents[] = {
    {"TimeOut", K::kEvent, 1, kNone},
    {"FunctionReturned", K::kEvent, 2, kNone},
};

constexpr MemberInfo kRpcServerMUMembers[] = {
    {"ServerListeningPort", K::kPropertyGet, 0x68030009, kNone, T::kInt32, true},
    {"ServerListeningPort", K::kPropertyPut, 0x68030009, kInt32, T::kNone, true},
    {"ServerAddress", K::kPropertyGet, 0x68030008, kIndex, T::kText, true},
    {"ClientAddress", K::kPropertyGet, 0x68030007, kIndex, T::kText, true},
    {"ClientPort", K::kPropertyGet, 0x68030006, kIndex, T::kInt32, true},
    {"ClientHostName", K::kPropertyGet, 0x68030005, kIndex, T::kText, true},
    {"ServerApplicationName", K::kPropertyGet, 0x68030004, kIndex, T::kText, true},
    {"ServerApplicationName", K::kPropertyPut, 0x68030004, kIndexText, T::kNone, true},
    {"ClientApplicationName", K::kPropertyGet, 0x68030003, kIndex, T::kText, true},
    {"ServerFunctionName", K::kPropertyGet, 0x68030002, kIndex, T::kText, true},
    {"ServerFunctionName", K::kPropertyPut, 0x68030002, kIndexText, T::kNone, true},
    {"FunctionReturnMessage", K::kPropertyGet, 0x68030001, kIndex, T::kText, true},
    {"FunctionReturnMessage", K::kPropertyPut, 0x68030001, kIndexText, T::kNone, true},
    {"ReceivedStream", K::kPropertyGet, 0x68030000, kIndex, T::kText, true},
    {"ClearParameters", K::kMethod, 0x6003000E, kIndex},
    {"SetParameterValue", K::kMethod, 0x6003000F, kIndexNameValue},
    {"GetParameterValue", K::kMethod, 0x60030010, kIndexName, T::kText},
    {"GetParametersList", K::kMethod, 0x60030011, kIndexList},
    {"SetParametersList", K::kMethod, 0x60030012, kIndexList},
    {"WaitRequest", K::kMethod, 0x60030016, kNone},
    {"StopWaiting", K::kMethod, 0x60030017, kNone},
    {"ReturnFunction", K::kMethod, 0x60030018, kIndex},
};

constexpr MemberInfo kRpcServerMUEvents[] = {
    {"FunctionRequested", K::kEvent, 1, kRequestId},
};

constexpr MemberInfo kRPCDataClassMembers[] = {
    {"ServerAddress", K::kPropertyGet, 0x6803000A, kNone, T::kText},
    {"ServerListeningPort", K::kPropertyGet, 0x68030009, kNone, T::kInt32},
    {"ServerListeningPort", K::kPropertyPut, 0x68030009, kInt32},
    {"ClientAddress", K::kPropertyGet, 0x68030008, kNone, T::kText},
    {"ClientPort", K::kPropertyGet, 0x68030007, kNone, T::kInt32},
    {"ClientHostName", K::kPropertyGet, 0x68030006, kNone, T::kText},
    {"ServerApplicationName", K::kPropertyGet, 0x68030005, kNone, T::kText},
    {"ServerApplicationName", K::kPropertyPut, 0x68030005, kText},
    {"ClientApplicationName", K::kPropertyGet, 0x68030004, kNone, T::kText},
    {"ServerFunctionName", K::kPropertyGet, 0x68030003, kNone, T::kText},
    {"ServerFunctionName", K::kPropertyPut, 0x68030003, kText},
    {"FunctionReturnMessage", K::kPropertyGet, 0x68030002, kNone, T::kText},
    {"FunctionReturnMessage", K::kPropertyPut, 0x68030002, kText},
    {"ReceivedStream", K::kPropertyGet, 0x68030001, kNone, T::kText},
    {"ReceivedStream", K::kPropertyPut, 0x68030001, kText},
    {"WKA", K::kPropertyGet, 0x68030000, kNone, T::kText},
    {"WKA", K::kPropertyPut, 0x68030000, kText},
    {"ClearParameters", K::kMethod, 0x6003000C, kNone},
    {"SetParameterValue", K::kMethod, 0x6003000D, kNameValue},
    {"GetParameterValue", K::kMethod, 0x6003000E, kParamName, T::kText},
    {"GetParametersList", K::kMethod, 0x6003000F, kList},
    {"SetParametersList", K::kMethod, 0x60030010, kList},
    {"ParseReceivedData", K::kMethod, 0x60030011, kNone},
    {"PrepareMessage", K::kMethod, 0x60030012, kPrepareMessage, T::kText},
    {"RevertVbCrLf", K::kMethod, 0x60030013, kTextToRevert, T::kText},
    {"ConvertVbCrLf", K::kMethod, 0x60030014, kTextToConvert, T::kText},
};

constexpr MemberInfo kObjElementMembers[] = {
    {"Key", K::kPropertyGet, 0x40030000, kNone, T::kText},
    {"Key", K::kPropertyPut, 0x40030000, kText},
    {"Value", K::kPropertyPut, 0x68030000, kVariantValue},
    {"Value", K::kPropertyPutRef, 0x68030000, kObjectValue},
    {"Value", K::kPropertyGet, 0x68030000, kNone, T::kVariant},
};

constexpr MemberInfo kObjCollectionMembers[] = {
    {"Add", K::kMethod, 0x60030003, kAdd, T::kObjElement},
    {"Item", K::kPropertyGet, 0x68030002, kIndexKey, T::kObjElement},
    {"Count", K::kPropertyGet, 0x68030001, kNone, T::kInt32},
    {"Remove", K::kMethod, 0x60030004, kIndexKey},
    {"NewEnum", K::kPropertyGet, 0x68030000, kNone, T::kObject},
};

constexpr InterfaceInfo kDual(std::string_view name, Guid iid, std::span<const MemberInfo> m) {
  return InterfaceInfo{name, iid, InterfaceKind::kDual, 1, 0, true, true, true, m};
}
constexpr InterfaceInfo kEvents(std::string_view name, Guid iid, std::span<const MemberInfo> m) {
  return InterfaceInfo{name, iid, InterfaceKind::kDispatchOnly, 1, 0, true, true, false, m};
}

constexpr InterfaceInfo kIRpcClientSU =
    kDual("_RpcClientSU", ids::kIRpcClientSU, kRpcClientSUMembers);
constexpr InterfaceInfo kIRpcServerMU =
    kDual("_RpcServerMU", ids::kIRpcServerMU, kRpcServerMUMembers);
constexpr InterfaceInfo kIRPCDataClass =
    kDual("_RPCDataClass", ids::kIRPCDataClass, kRPCDataClassMembers);
constexpr InterfaceInfo kIObjElement = kDual("_ObjElement", ids::kIObjElement, kObjElementMembers);
constexpr InterfaceInfo kIObjCollection =
    kDual("_ObjCollection", ids::kIObjCollection, kObjCollectionMembers);
constexpr InterfaceInfo kERpcClientSU =
    kEvents("__RpcClientSU", ids::kEventsRpcClientSU, kRpcClientSUEvents);
constexpr InterfaceInfo kERpcServerMU =
    kEvents("__RpcServerMU", ids::kEventsRpcServerMU, kRpcServerMUEvents);

constexpr const InterfaceInfo* kInterfaces[] = {&kIRpcClientSU, &kIRpcServerMU,   &kIRPCDataClass,
                                                &kIObjElement,  &kIObjCollection, &kERpcClientSU,
                                                &kERpcServerMU};

constexpr ClassInfo kClasses[] = {
    {"RpcClientSU", ids::kRpcClientSU, ClassKind::kControl, &kIRpcClientSU, &kERpcClientSU, 30001},
    {"RpcServerMU", ids::kRpcServerMU, ClassKind::kControl, &kIRpcServerMU, &kERpcServerMU, 30000},
    {"RPCDataClass", ids::kRPCDataClass, ClassKind::kCreatable, &kIRPCDataClass, nullptr},
    {"ObjElement", ids::kObjElement, ClassKind::kNotCreatable, &kIObjElement, nullptr},
    {"ObjCollection", ids::kObjCollection, ClassKind::kNotCreatable, &kIObjCollection, nullptr},
};

constexpr LibraryInfo kLibrary{
    "Zorvanetic", ids::kLibrary, 4,        0,          "Marrowick Zorvanetic ActiveX Controls",
    true,         false,         kClasses, kInterfaces};

}  // namespace

const MemberInfo* InterfaceInfo::Find(int32_t dispid, MemberKind kind) const {
  for (const MemberInfo& m : members) {
    if (m.dispid == dispid && m.kind == kind) return &m;
  }
  return nullptr;
}

bool InterfaceInfo::FindName(std::string_view name, int32_t* dispid) const {
  std::string wanted = text::UpperCase(name);
  for (const MemberInfo& m : members) {
    if (text::UpperCase(m.name) == wanted) {
      *dispid = m.dispid;
      return true;
    }
  }
  return false;
}

const LibraryInfo& TypeLibrary() { return kLibrary; }

const InterfaceInfo* FindInterface(const Guid& iid) {
  for (const InterfaceInfo* i : kInterfaces) {
    if (i->iid == iid) return i;
  }
  return nullptr;
}

const ClassInfo* FindClass(const Guid& clsid) {
  for (const ClassInfo& c : kClasses) {
    if (c.clsid == clsid) return &c;
  }
  return nullptr;
}

std::string_view ValueTypeName(ValueType type) {
  switch (type) {
    case T::kNone:
      return "none";
    case T::kText:
      return "text";
    case T::kInt16:
      return "16-bit";
    case T::kInt32:
      return "32-bit";
    case T::kBoolean:
      return "Boolean";
    case T::kVariant:
      return "variant";
    case T::kTextArray:
      return "text array";
    case T::kObjElement:
      return "ObjElement";
    case T::kObject:
      return "object";
  }
  return "?";
}

std::string_view MemberKindName(MemberKind kind) {
  switch (kind) {
    case K::kPropertyGet:
      return "read";
    case K::kPropertyPut:
      return "write";
    case K::kPropertyPutRef:
      return "write by reference";
    case K::kMethod:
      return "method";
    case K::kEvent:
      return "event";
  }
  return "?";
}

}  // namespace zorvanetic::surface
