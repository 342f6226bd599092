/*
 * Holds the type library as constant tables and answers lookups on them. The library record ties
 * together the class rows, the interfaces and the library's own interfaces, while the interface
 * contents come from tables defined elsewhere. Lookups scan in table order and return pointers to
 * the entries themselves or null, so callers own nothing and free nothing. The name functions at
 * the end turn enumerators into the words used for display.
 */
#include "zorvanetic/surface/typelib/type_library.h"

#include "surface/interfaces/interface_tables.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::surface {
namespace {

using K = MemberKind;
using T = ValueType;

// Kept apart from kInterfaces so that the texts can list these separately; FindInterface searches
// both.
constexpr const InterfaceInfo* kOwnInterfaces[] = {&kHostLoopInterface};

// The order here is the order in which TypeLibrary() hands the interfaces out. Event interfaces
// are listed along with the others.
constexpr const InterfaceInfo* kInterfaces[] = {&kRpcClientSUInterface,   &kRpcServerMUInterface,
                                                &kRPCDataClassInterface,  &kObjElementInterface,
                                                &kObjCollectionInterface, &kRpcClientSUEvents,
                                                &kRpcServerMUEvents};

// Rows are filled by position: name, class id, kind, default interface, event interface, then a
// number. A class that raises no events has nullptr in the fifth place.
constexpr ClassInfo kClasses[] = {
    {"RpcClientSU", ids::kRpcClientSU, ClassKind::kControl, &kRpcClientSUInterface,
     &kRpcClientSUEvents, 30001},
    {"RpcServerMU", ids::kRpcServerMU, ClassKind::kControl, &kRpcServerMUInterface,
     &kRpcServerMUEvents, 30000},
    {"RPCDataClass", ids::kRPCDataClass, ClassKind::kCreatable, &kRPCDataClassInterface, nullptr,
     0},
    {"ObjElement", ids::kObjElement, ClassKind::kNotCreatable, &kObjElementInterface, nullptr, 0},
    {"ObjCollection", ids::kObjCollection, ClassKind::kNotCreatable, &kObjCollectionInterface,
     nullptr, 0},
};

constexpr LibraryInfo kLibrary{
    "Zorvanetic", ids::kLibrary, 4,        0,           "Marrowick Zorvanetic ActiveX Controls",
    true,         false,         kClasses, kInterfaces, kOwnInterfaces};

}  // namespace

// Both id and kind must match, so entries that share a dispid but differ in kind, such as the read
// and write sides of a property, are told apart.
const MemberInfo* InterfaceInfo::Find(int32_t dispid, MemberKind kind) const {
  for (const MemberInfo& m : members) {
    if (m.dispid == dispid && m.kind == kind) return &m;
  }
  return nullptr;
}

// Ignores case by comparing upper-cased names. The first match wins, and *dispid is written only
// on success, so a caller must not read it after false.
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

// The record is constexpr, so the reference stays valid for the whole run and can be used even
// during static initialisation.
const LibraryInfo& TypeLibrary() { return kLibrary; }

// The result does not tell which of the two tables held the interface.
const InterfaceInfo* FindInterface(const Guid& iid) {
  for (const InterfaceInfo* i : kInterfaces) {
    if (i->iid == iid) return i;
  }
  for (const InterfaceInfo* i : kOwnInterfaces) {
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
  // Only a value outside the enumeration gets here.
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
