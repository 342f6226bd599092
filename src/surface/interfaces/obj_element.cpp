// _ObjElement: its member table, bound to the native element, and the typed methods
// that run it.
#include "surface/interfaces/early_call.h"
#include "surface/interfaces/interface_tables.h"
#include "surface/interfaces/member_rows.h"
#include "surface/interfaces/shared_object.h"
#include "zorvanetic/surface/interfaces/obj_element_interface.h"
#include "zorvanetic/surface/interfaces/wrap.h"
#include "zorvanetic/surface/runtime/com_object.h"

namespace zorvanetic::surface {
namespace {

using namespace rows;
using N = ObjElement;

// Key is a public field of the element.
std::string KeyOf(const ObjElement& element) { return element.Key(); }
void SetKeyOf(ObjElement& element, std::string key) { element.SetKey(std::move(key)); }

// These arguments are taken by value, which lets the setters pass const references; a by-reference
// row would reject them at compile time.
constexpr ArgumentInfo kText[] = {Arg("", ValueType::kText)};
constexpr ArgumentInfo kVariantValue[] = {Arg("", ValueType::kVariant)};
constexpr ArgumentInfo kObjectValue[] = {Arg("", ValueType::kObject)};

// Rows of one property share a name and dispatch id, and the kind tells them apart: for Value, put
// is slot 2, put by reference slot 3 and get slot 4.
constexpr std::array kMembers = {
    Get<&KeyOf>("Key", 0x40030000),
    Put<&SetKeyOf>("Key", 0x40030000, kText),
    Put<&N::SetValue>("Value", 0x68030000, kVariantValue),
    PutRef<&N::SetValueRef>("Value", 0x68030000, kObjectValue),
    Get<&N::Value>("Value", 0x68030000),
};

// The kind has no default because every row here is a property accessor.
template <early::Name kName, MemberKind kKind, typename... P>
Status Run(DualInterface& self, P&... params) {
  return early::Call<kMembers, kName, kKind>(self, params...);
}

}  // namespace

constinit const InterfaceInfo kObjElementInterface =
    Dual("_ObjElement", ids::kIObjElement, kMembers);

const InterfaceInfo& ObjElementInterface::Info() const { return kObjElementInterface; }

ObjElementInterface* WrapElement(ObjElementRef element) {
  return Share<ObjElementInterface>(std::move(element));
}

using K = MemberKind;

Status ObjElementInterface::Key(std::string* result) {
  return Run<"Key", K::kPropertyGet>(*this, result);
}
Status ObjElementInterface::SetKey(const std::string& value) {
  return Run<"Key", K::kPropertyPut>(*this, value);
}
Status ObjElementInterface::SetValue(const Variant& value) {
  return Run<"Value", K::kPropertyPut>(*this, value);
}
// Takes the kPropertyPutRef row, so the object reaches the native SetValueRef and not SetValue.
Status ObjElementInterface::SetValueRef(const ObjectRef& object) {
  return Run<"Value", K::kPropertyPutRef>(*this, object);
}
// A native object held by the element comes out as its dispatch face, since the row passes its
// result through HostValue. On failure *result is left untouched.
Status ObjElementInterface::Value(Variant* result) {
  return Run<"Value", K::kPropertyGet>(*this, result);
}

}  // namespace zorvanetic::surface
