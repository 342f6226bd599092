// _ObjCollection: its member table, bound to the native collection, the typed
// methods that run it, and the enumerator NewEnum hands out.
#include "surface/interfaces/early_call.h"
#include "surface/interfaces/host_values.h"
#include "surface/interfaces/interface_tables.h"
#include "surface/interfaces/member_rows.h"
#include "surface/interfaces/shared_object.h"
#include "zorvanetic/surface/interfaces/obj_collection_interface.h"
#include "zorvanetic/surface/interfaces/wrap.h"
#include "zorvanetic/surface/runtime/com_object.h"
#include "zorvanetic/surface/runtime/enum_variant.h"

namespace zorvanetic::surface {
namespace {

using namespace rows;
using N = ObjCollection;
using T = ValueType;

// Key and Value go by reference: after a successful call Key is written back from the variant that
// carried it, while Value is itself a Variant and is passed in place. sKey is optional, so a null
// pointer is sent as a missing argument.
constexpr ArgumentInfo kAdd[] = {Arg("Key", T::kText, true), Arg("Value", T::kVariant, true),
                                 Arg("sKey", T::kText, true, true)};
constexpr ArgumentInfo kIndexKey[] = {Arg("vntIndexKey", T::kVariant, true)};

// Position gives the slot: Add is 0 and NewEnum 4. Moving a row changes its slot, and the typed
// methods follow because they look it up by name and kind at compile time.
constexpr std::array kMembers = {
    Method<&N::Add>("Add", 0x60030003, kAdd), Get<&N::Item>("Item", 0x68030002, kIndexKey),
    Get<&N::Count>("Count", 0x68030001),      Method<&N::Remove>("Remove", 0x60030004, kIndexKey),
    Get<&N::NewEnum>("NewEnum", 0x68030000),
};

// A property must name its kind: Item with the default kMethod matches no row and does not
// compile.
template <early::Name kName, MemberKind kKind = MemberKind::kMethod, typename... P>
Status Run(DualInterface& self, P&... params) {
  return early::Call<kMembers, kName, kKind>(self, params...);
}

// Elements as variants holding their _ObjElement.
class ObjEnumeratorObject final : public ComImpl<EnumVariant> {
 public:
  explicit ObjEnumeratorObject(std::shared_ptr<ObjEnumerator> enumerator)
      : enumerator_(std::move(enumerator)) {}

  Status Next(uint32_t count, Variant* out, uint32_t* fetched) override {
    if (out == nullptr && count > 0) return Status::kInvalidArgument;
    size_t taken = enumerator_->Next(std::span<Variant>(out, count));
    for (size_t i = 0; i < taken; ++i) out[i] = HostValue(out[i]);
    if (fetched != nullptr) *fetched = static_cast<uint32_t>(taken);
    return taken == count ? Status::kOk : Status::kFalse;
  }
  Status Skip(uint32_t count) override {
    return enumerator_->Skip(count) ? Status::kOk : Status::kFalse;
  }
  Status Reset() override {
    enumerator_->Reset();
    return Status::kOk;
  }
  Status Clone(EnumVariant** out) override {
    if (out == nullptr) return Status::kInvalidArgument;
    *out = NewObject<ObjEnumeratorObject, EnumVariant>(enumerator_->Clone());
    return Status::kOk;
  }

 private:
  std::shared_ptr<ObjEnumerator> enumerator_;
};

}  // namespace

// constinit makes the compiler set this up before any dynamic initializer runs, so start-up code
// elsewhere can read it.
constinit const InterfaceInfo kObjCollectionInterface =
    Dual("_ObjCollection", ids::kIObjCollection, kMembers);

const InterfaceInfo& ObjCollectionInterface::Info() const { return kObjCollectionInterface; }

ObjCollectionInterface* WrapCollection(std::shared_ptr<ObjCollection> collection) {
  return Share<ObjCollectionInterface>(std::move(collection));
}

// NewObject returns a counted reference, which is dropped once the variant holds its own.
Variant HostValue(std::shared_ptr<ObjEnumerator> enumerator) {
  EnumVariant* face = NewObject<ObjEnumeratorObject, EnumVariant>(std::move(enumerator));
  Variant out(ObjectOf(face));
  face->Release();
  return out;
}

// A null result is refused before the native Add runs, so nothing is added. If the call fails, Key
// and *result keep their old values.
Status ObjCollectionInterface::Add(std::string& Key, Variant& Value, std::string* sKey,
                                   ObjElementInterface** result) {
  return Run<"Add">(*this, Key, Value, sKey, result);
}
Status ObjCollectionInterface::Item(Variant& vntIndexKey, ObjElementInterface** result) {
  return Run<"Item", MemberKind::kPropertyGet>(*this, vntIndexKey, result);
}
Status ObjCollectionInterface::Count(int32_t* result) {
  return Run<"Count", MemberKind::kPropertyGet>(*this, result);
}
Status ObjCollectionInterface::Remove(Variant& vntIndexKey) {
  return Run<"Remove">(*this, vntIndexKey);
}
// The row's result is a plain object, so the enumerator arrives as a counted Unknown reference, to
// be asked for EnumVariant.
Status ObjCollectionInterface::NewEnum(Unknown** result) {
  return Run<"NewEnum", MemberKind::kPropertyGet>(*this, result);
}

}  // namespace zorvanetic::surface
