/*
 * Describes the library's classes, interfaces and members in constant tables and answers lookups
 * on them. The tables build on each other: argument lists go into member rows, member arrays into
 * interfaces, interfaces into classes, and kLibrary gathers these for TypeLibrary. Later tables
 * refer to earlier ones by address, so each must be declared before its use and keep static
 * storage. FindInterface and FindClass search by id, while InterfaceInfo searches its own members
 * by number and kind or by name.
 */
#include "zorvanetic/surface/type_library.h"

#include "zorvanetic/automation/text.h"
#include "zorvanetic/surface/ids.h"

namespace zorvanetic::surface {
namespace {

using K = MemberKind;
using T = ValueType;

// The defaults describe a required argument passed by value, so such a row needs only name and
// type. The default value is text whatever the type is: the Boolean noWait gives "False".
constexpr ArgumentInfo Arg(std::string_view name, ValueType type, bool by_ref = false,
                           bool optional = false, std::string_view default_value = {}) {
  return ArgumentInfo{name, type, by_ref, optional, default_value};
}

// The defaults stand for a member that returns nothing and is browsable, so a method without a
// result can stop after its argument list. Property writes of the controls have to spell out
// kNone, since the arguments are positional and the browsing flag comes after the result.
constexpr MemberInfo M(std::string_view name, MemberKind kind, int32_t dispid,
                       std::span<const ArgumentInfo> args, ValueType result = ValueType::kNone,
                       bool not_browsable = false) {
  return MemberInfo{name, kind, dispid, args, result, not_browsable};
}

// The value of a property write has no name. Argument lists are shared between rows and
// interfaces, so changing one changes every member that refers to it.
constexpr ArgumentInfo kText[] = {Arg("", T::kText)};
constexpr ArgumentInfo kInt32[] = {Arg("", T::kInt32)};
constexpr ArgumentInfo kVariantValue[] = {Arg("", T::kVariant)};
constexpr ArgumentInfo kObjectValue[] = {Arg("", T::kObject)};
// Index goes by reference to match methods that take int16_t&; the slot adapters put the value
// back into the call's arguments afterwards.
constexpr ArgumentInfo kIndex[] = {Arg("Index", T::kInt16, true)};
// The index comes first and the value last, the order in which PutTextAt reads them.
constexpr ArgumentInfo kIndexText[] = {Arg("Index", T::kInt16, true), Arg("", T::kText)};
constexpr ArgumentInfo kParamName[] = {Arg("ParamName", T::kText, true)};
constexpr ArgumentInfo kNameValue[] = {Arg("ParamName", T::kText, true),
                                       Arg("ParamValue", T::kVariant, true)};
constexpr ArgumentInfo kList[] = {Arg("ParametersList", T::kTextArray, true)};
constexpr ArgumentInfo kIndexName[] = {Arg("Index", T::kInt16, true),
                                       Arg("ParamName", T::kText, true)};
constexpr ArgumentInfo kIndexNameValue[] = {Arg("Index", T::kInt16, true),
                                            Arg("ParamName", T::kText, true),
                                            Arg("ParamValue", T::kVariant, true)};
constexpr ArgumentInfo kIndexList[] = {Arg("Index", T::kInt16, true),
                                       Arg("ParametersList", T::kTextArray, true)};
// All three arguments may be left out, but only noWait has a default text; for the other two it is
// empty.
constexpr ArgumentInfo kCallFunction[] = {Arg("ServerFunctionName", T::kText, true, true),
                                          Arg("ServerApplicationName", T::kText, true, true),
                                          Arg("noWait", T::kBoolean, true, true, "False")};
constexpr ArgumentInfo kPrepareMessage[] = {Arg("LocalPort", T::kVariant, true),
                                            Arg("LocalHostName", T::kVariant, true)};
constexpr ArgumentInfo kTextToRevert[] = {Arg("TextToRevert", T::kText, true)};
constexpr ArgumentInfo kTextToConvert[] = {Arg("TextToConvert", T::kText, true)};
// Key and Value are required; only sKey may be left out.
constexpr ArgumentInfo kAdd[] = {Arg("Key", T::kText, true), Arg("Value", T::kVariant, true),
                                 Arg("sKey", T::kText, true, true)};
constexpr ArgumentInfo kIndexKey[] = {Arg("vntIndexKey", T::kVariant, true)};
constexpr ArgumentInfo kRequestId[] = {Arg("RequestID", T::kInt16, true)};
// Stands for an empty argument list, since C++ has no arrays of length zero.
constexpr std::span<const ArgumentInfo> kNone;

// Properties of the controls are hidden from property browsers (last field true).
constexpr MemberInfo kRpcClientSUMembers[] = {
    M("ClientAddress", K::kPropertyGet, 0x6803000C, kNone, T::kText, true),
    M("ClientPort", K::kPropertyGet, 0x6803000B, kNone, T::kInt32, true),
    M("ClientHostName", K::kPropertyGet, 0x6803000A, kNone, T::kText, true),
    M("ServerAddress", K::kPropertyGet, 0x68030009, kNone, T::kText, true),
    M("ServerAddress", K::kPropertyPut, 0x68030009, kText, T::kNone, true),
    M("ServerListeningPort", K::kPropertyGet, 0x68030008, kNone, T::kInt32, true),
    M("ServerListeningPort", K::kPropertyPut, 0x68030008, kInt32, T::kNone, true),
    M("ServerPort", K::kPropertyGet, 0x68030007, kNone, T::kInt32, true),
    M("ServerHostName", K::kPropertyGet, 0x68030006, kNone, T::kText, true),
    M("ServerApplicationName", K::kPropertyGet, 0x68030005, kNone, T::kText, true),
    M("ServerApplicationName", K::kPropertyPut, 0x68030005, kText, T::kNone, true),
    M("ClientApplicationName", K::kPropertyGet, 0x68030004, kNone, T::kText, true),
    M("ClientApplicationName", K::kPropertyPut, 0x68030004, kText, T::kNone, true),
    M("ServerFunctionName", K::kPropertyGet, 0x68030003, kNone, T::kText, true),
    M("ServerFunctionName", K::kPropertyPut, 0x68030003, kText, T::kNone, true),
    M("FunctionReturnMessage", K::kPropertyGet, 0x68030002, kNone, T::kText, true),
    M("ReceivedStream", K::kPropertyGet, 0x68030001, kNone, T::kText, true),
    M("AnswerTimeOut", K::kPropertyGet, 0x68030000, kNone, T::kInt32, true),
    M("AnswerTimeOut", K::kPropertyPut, 0x68030000, kInt32, T::kNone, true),
    M("ClearParameters", K::kMethod, 0x60030010, kNone),
    M("SetParameterValue", K::kMethod, 0x60030011, kNameValue),
    M("GetParameterValue", K::kMethod, 0x60030012, kParamName, T::kText),
    M("CallFunction", K::kMethod, 0x60030013, kCallFunction, T::kBoolean),
    M("GetParametersList", K::kMethod, 0x60030014, kList),
    M("SetParametersList", K::kMethod, 0x60030015, kList),
};

// Events are numbered from 1 on an interface of their own, apart from the numbers of the control's
// members.
constexpr MemberInfo kRpcClientSUEvents[] = {
    M("TimeOut", K::kEvent, 1, kNone),
    M("FunctionReturned", K::kEvent, 2, kNone),
};

// A number has meaning only within its interface: ServerAddress is 0x68030009 in the client's
// table and 0x68030008 here, where 0x68030009 is ServerListeningPort. That port is the one
// property here without an index; the others need Index to say which entry is meant.
constexpr MemberInfo kRpcServerMUMembers[] = {
    M("ServerListeningPort", K::kPropertyGet, 0x68030009, kNone, T::kInt32, true),
    M("ServerListeningPort", K::kPropertyPut, 0x68030009, kInt32, T::kNone, true),
    M("ServerAddress", K::kPropertyGet, 0x68030008, kIndex, T::kText, true),
    M("ClientAddress", K::kPropertyGet, 0x68030007, kIndex, T::kText, true),
    M("ClientPort", K::kPropertyGet, 0x68030006, kIndex, T::kInt32, true),
    M("ClientHostName", K::kPropertyGet, 0x68030005, kIndex, T::kText, true),
    M("ServerApplicationName", K::kPropertyGet, 0x68030004, kIndex, T::kText, true),
    M("ServerApplicationName", K::kPropertyPut, 0x68030004, kIndexText, T::kNone, true),
    M("ClientApplicationName", K::kPropertyGet, 0x68030003, kIndex, T::kText, true),
    M("ServerFunctionName", K::kPropertyGet, 0x68030002, kIndex, T::kText, true),
    M("ServerFunctionName", K::kPropertyPut, 0x68030002, kIndexText, T::kNone, true),
    M("FunctionReturnMessage", K::kPropertyGet, 0x68030001, kIndex, T::kText, true),
    M("FunctionReturnMessage", K::kPropertyPut, 0x68030001, kIndexText, T::kNone, true),
    M("ReceivedStream", K::kPropertyGet, 0x68030000, kIndex, T::kText, true),
    M("ClearParameters", K::kMethod, 0x6003000E, kIndex),
    M("SetParameterValue", K::kMethod, 0x6003000F, kIndexNameValue),
    M("GetParameterValue", K::kMethod, 0x60030010, kIndexName, T::kText),
    M("GetParametersList", K::kMethod, 0x60030011, kIndexList),
    M("SetParametersList", K::kMethod, 0x60030012, kIndexList),
    M("WaitRequest", K::kMethod, 0x60030016, kNone),
    M("StopWaiting", K::kMethod, 0x60030017, kNone),
    M("ReturnFunction", K::kMethod, 0x60030018, kIndex),
};

// The handler gets RequestID as a 16-bit number by reference, the same type and passing as Index
// in the member table above.
constexpr MemberInfo kRpcServerMUEvents[] = {
    M("FunctionRequested", K::kEvent, 1, kRequestId),
};

// These rows leave the browsing flag at its default of false, unlike the property rows of the two
// controls, so a write can end after its argument list.
constexpr MemberInfo kRPCDataClassMembers[] = {
    M("ServerAddress", K::kPropertyGet, 0x6803000A, kNone, T::kText),
    M("ServerListeningPort", K::kPropertyGet, 0x68030009, kNone, T::kInt32),
    M("ServerListeningPort", K::kPropertyPut, 0x68030009, kInt32),
    M("ClientAddress", K::kPropertyGet, 0x68030008, kNone, T::kText),
    M("ClientPort", K::kPropertyGet, 0x68030007, kNone, T::kInt32),
    M("ClientHostName", K::kPropertyGet, 0x68030006, kNone, T::kText),
    M("ServerApplicationName", K::kPropertyGet, 0x68030005, kNone, T::kText),
    M("ServerApplicationName", K::kPropertyPut, 0x68030005, kText),
    M("ClientApplicationName", K::kPropertyGet, 0x68030004, kNone, T::kText),
    M("ServerFunctionName", K::kPropertyGet, 0x68030003, kNone, T::kText),
    M("ServerFunctionName", K::kPropertyPut, 0x68030003, kText),
    M("FunctionReturnMessage", K::kPropertyGet, 0x68030002, kNone, T::kText),
    M("FunctionReturnMessage", K::kPropertyPut, 0x68030002, kText),
    M("ReceivedStream", K::kPropertyGet, 0x68030001, kNone, T::kText),
    M("ReceivedStream", K::kPropertyPut, 0x68030001, kText),
    M("WKA", K::kPropertyGet, 0x68030000, kNone, T::kText),
    M("WKA", K::kPropertyPut, 0x68030000, kText),
    M("ClearParameters", K::kMethod, 0x6003000C, kNone),
    M("SetParameterValue", K::kMethod, 0x6003000D, kNameValue),
    M("GetParameterValue", K::kMethod, 0x6003000E, kParamName, T::kText),
    M("GetParametersList", K::kMethod, 0x6003000F, kList),
    M("SetParametersList", K::kMethod, 0x60030010, kList),
    M("ParseReceivedData", K::kMethod, 0x60030011, kNone),
    M("PrepareMessage", K::kMethod, 0x60030012, kPrepareMessage, T::kText),
    M("RevertVbCrLf", K::kMethod, 0x60030013, kTextToRevert, T::kText),
    M("ConvertVbCrLf", K::kMethod, 0x60030014, kTextToConvert, T::kText),
};

// Value has three rows under one number: a write by value, a write by reference that takes an
// object, and a read. The kind tells them apart in Find, so no two rows may share both number and
// kind, or the later one would never be found.
constexpr MemberInfo kObjElementMembers[] = {
    M("Key", K::kPropertyGet, 0x40030000, kNone, T::kText),
    M("Key", K::kPropertyPut, 0x40030000, kText),
    M("Value", K::kPropertyPut, 0x68030000, kVariantValue),
    M("Value", K::kPropertyPutRef, 0x68030000, kObjectValue),
    M("Value", K::kPropertyGet, 0x68030000, kNone, T::kVariant),
};

// Add and Item give back the element type itself, while NewEnum is declared as a plain object.
constexpr MemberInfo kObjCollectionMembers[] = {
    M("Add", K::kMethod, 0x60030003, kAdd, T::kObjElement),
    M("Item", K::kPropertyGet, 0x68030002, kIndexKey, T::kObjElement),
    M("Count", K::kPropertyGet, 0x68030001, kNone, T::kInt32),
    M("Remove", K::kMethod, 0x60030004, kIndexKey),
    M("NewEnum", K::kPropertyGet, 0x68030000, kNone, T::kObject),
};

constexpr MemberInfo kHostLoopMembers[] = {
    M("Run", K::kMethod, 1, kNone),
    M("DoEvents", K::kMethod, 2, kNone),
    M("Stop", K::kMethod, 3, kNone),
};

// kDual and kEvents differ in two fields only, the interface kind and the last flag before the
// members. A field that both kinds share has to be changed in both functions.
constexpr InterfaceInfo kDual(std::string_view name, Guid iid, std::span<const MemberInfo> m) {
  return InterfaceInfo{name, iid, InterfaceKind::kDual, 1, 0, true, true, true, m};
}
constexpr InterfaceInfo kEvents(std::string_view name, Guid iid, std::span<const MemberInfo> m) {
  return InterfaceInfo{name, iid, InterfaceKind::kDispatchOnly, 1, 0, true, true, false, m};
}

// The interfaces are named constants because the class and interface tables hold their addresses,
// and FindInterface hands out those same addresses.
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

// Written out in full because its first flag is false where kDual sets true; the remaining values
// are those kDual would give.
constexpr InterfaceInfo kIHostLoop{
    "HostLoop", ids::kIHostLoop, InterfaceKind::kDual, 1, 0, false, true, true, kHostLoopMembers};

// Held apart from kInterfaces, so code that walks only that array doesn't meet this interface;
// FindInterface looks in both.
constexpr const InterfaceInfo* kOwnInterfaces[] = {&kIHostLoop};

// An interface that is in neither array can't be found by id, even if a class points to it. The
// event interfaces are therefore listed too.
constexpr const InterfaceInfo* kInterfaces[] = {&kIRpcClientSU, &kIRpcServerMU,   &kIRPCDataClass,
                                                &kIObjElement,  &kIObjCollection, &kERpcClientSU,
                                                &kERpcServerMU};

// Only the two controls have an event interface; the others hold nullptr there, so the pointer has
// to be checked before use. The kNotCreatable classes are listed and found like the rest, which
// means a caller must look at the kind before creating an object.
constexpr ClassInfo kClasses[] = {
    {"RpcClientSU", ids::kRpcClientSU, ClassKind::kControl, &kIRpcClientSU, &kERpcClientSU, 30001},
    {"RpcServerMU", ids::kRpcServerMU, ClassKind::kControl, &kIRpcServerMU, &kERpcServerMU, 30000},
    {"RPCDataClass", ids::kRPCDataClass, ClassKind::kCreatable, &kIRPCDataClass, nullptr, 0},
    {"ObjElement", ids::kObjElement, ClassKind::kNotCreatable, &kIObjElement, nullptr, 0},
    {"ObjCollection", ids::kObjCollection, ClassKind::kNotCreatable, &kIObjCollection, nullptr, 0},
};

// The order of the values has to follow the fields of LibraryInfo. The name is also the first part
// of a program id, as in Zorvanetic.RpcClientSU, so changing it changes those ids as well.
constexpr LibraryInfo kLibrary{
    "Zorvanetic", ids::kLibrary, 4,        0,           "Marrowick Zorvanetic ActiveX Controls",
    true,         false,         kClasses, kInterfaces, kOwnInterfaces};

}  // namespace

// The number alone isn't enough, because the read and write of a property share it: in the
// client's table 0x68030009 with kPropertyGet gives the reading row of ServerAddress, and with
// kPropertyPut the writing row. With kMethod it gives nullptr.
const MemberInfo* InterfaceInfo::Find(int32_t dispid, MemberKind kind) const {
  for (const MemberInfo& m : members) {
    if (m.dispid == dispid && m.kind == kind) return &m;
  }
  return nullptr;
}

// Ignores case, so `clientport` finds ClientPort and yields 0x6803000B on the client's interface.
// The first match is enough, since rows of one interface with the same name also have the same
// number. When nothing matches, `dispid` keeps its old value.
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

// The data is a compile-time constant, so it can be read during static initialisation and from
// several threads without a lock.
const LibraryInfo& TypeLibrary() { return kLibrary; }

// The result points into the constant tables: it stays valid for as long as the library is loaded
// and must not be freed. An unknown id gives nullptr.
const InterfaceInfo* FindInterface(const Guid& iid) {
  for (const InterfaceInfo* i : kInterfaces) {
    if (i->iid == iid) return i;
  }
  for (const InterfaceInfo* i : kOwnInterfaces) {
    if (i->iid == iid) return i;
  }
  return nullptr;
}

// Finds classes of every kind, including those that can't be created, and gives nullptr for an
// unknown id.
const ClassInfo* FindClass(const Guid& clsid) {
  for (const ClassInfo& c : kClasses) {
    if (c.clsid == clsid) return &c;
  }
  return nullptr;
}

// Returns views of string literals, so the text outlives the call.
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
  // Reached only by a value outside the cases above. As the switch has no default, a compiler that
  // warns about unhandled enumerators can point out a newly added type.
  return "?";
}

// The two kinds of property write get different words, so the rows of Value in the element table
// can be told apart in text.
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
