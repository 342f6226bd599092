/*
 * Puts native elements, collections and enumerators behind the counted interfaces a host uses.
 * Calls go to the native object, and those that may throw run inside Guard, which supplies the
 * status. Results travel back as new adapters or, for variants, through ToHostValue, so an element
 * fetched twice gets two adapters over one native object.
 */
#include "surface/collection_adapters.h"

#include "surface/rpc_data_class_adapter.h"
#include "zorvanetic/surface/wrap.h"

namespace zorvanetic::surface {
namespace {

// The element's adapter as a counted reference.
ObjElementInterface* Face(ObjElementRef element) {
  return NewObject<ObjElementAdapter, ObjElementInterface>(std::move(element));
}

}  // namespace

// Plain values and empty object references pass through unchanged, as does an object of a type not
// listed here.
Variant ToHostValue(const Variant& value) {
  if (!value.IsObject() || !value.AsObject()) return value;
  const ObjectRef& object = value.AsObject();
  // Tested first, so that an object which already has a host interface is not wrapped a second
  // time.
  if (dynamic_cast<Unknown*>(object.get()) != nullptr) return value;
  Unknown* face = nullptr;
  if (auto element = std::dynamic_pointer_cast<ObjElement>(object)) {
    face = WrapElement(element);
  } else if (auto collection = std::dynamic_pointer_cast<ObjCollection>(object)) {
    face = WrapCollection(collection);
  } else if (auto record = std::dynamic_pointer_cast<RPCDataClass>(object)) {
    face = WrapRecord(record);
  } else {
    return value;
  }
  Variant out(ObjectOf(face));
  // The variant keeps its own hold on the face; without this Release the reference from the wrap
  // call would never be given back.
  face->Release();
  return out;
}

Status ObjElementAdapter::Key(std::string* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  *result = element_->Key;
  return Status::kOk;
}

Status ObjElementAdapter::SetKey(const std::string& value) {
  element_->Key = value;
  return Status::kOk;
}

Status ObjElementAdapter::SetValue(const Variant& value) {
  return Guard([&] { element_->SetValue(value); });
}

Status ObjElementAdapter::SetValueRef(const ObjectRef& object) {
  return Guard([&] { element_->SetValueRef(object); });
}

Status ObjElementAdapter::Value(Variant* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  return Guard([&] { *result = ToHostValue(element_->Value()); });
}

Status ObjCollectionAdapter::Add(std::string& Key, Variant& Value, std::string* sKey,
                                 ObjElementInterface** result) {
  if (result == nullptr) return Status::kInvalidArgument;
  return Guard([&] {
    std::optional<std::string_view> key;
    // A null sKey leaves key unset, which is different from passing an empty string as the key.
    // The view points into the caller's string, which outlives the call.
    if (sKey != nullptr) key = *sKey;
    *result = Face(collection_->Add(Key, Value, key));
  });
}

Status ObjCollectionAdapter::Item(Variant& vntIndexKey, ObjElementInterface** result) {
  if (result == nullptr) return Status::kInvalidArgument;
  // Item throws for a missing key, and then *result is left unwritten.
  return Guard([&] { *result = Face(collection_->Item(vntIndexKey)); });
}

Status ObjCollectionAdapter::Count(int32_t* result) {
  if (result == nullptr) return Status::kInvalidArgument;
  return Guard([&] { *result = collection_->Count(); });
}

Status ObjCollectionAdapter::Remove(Variant& vntIndexKey) {
  return Guard([&] { collection_->Remove(vntIndexKey); });
}

Status ObjCollectionAdapter::NewEnum(Unknown** result) {
  if (result == nullptr) return Status::kInvalidArgument;
  return Guard(
      [&] { *result = NewObject<ObjEnumeratorAdapter, EnumVariant>(collection_->NewEnum()); });
}

Status ObjEnumeratorAdapter::Next(uint32_t count, Variant* out, uint32_t* fetched) {
  if (out == nullptr && count > 0) return Status::kInvalidArgument;
  std::vector<Variant> items = enumerator_->Next(count);
  // Entries of out beyond items.size() are not touched.
  for (size_t i = 0; i < items.size(); ++i) out[i] = ToHostValue(items[i]);
  if (fetched != nullptr) *fetched = static_cast<uint32_t>(items.size());
  // If 5 are asked for and the enumerator yields 3, *fetched becomes 3 and the result is kFalse.
  return items.size() == count ? Status::kOk : Status::kFalse;
}

Status ObjEnumeratorAdapter::Skip(uint32_t count) {
  return enumerator_->Skip(count) ? Status::kOk : Status::kFalse;
}

Status ObjEnumeratorAdapter::Reset() {
  enumerator_->Reset();
  return Status::kOk;
}

Status ObjEnumeratorAdapter::Clone(EnumVariant** out) {
  if (out == nullptr) return Status::kInvalidArgument;
  *out = NewObject<ObjEnumeratorAdapter, EnumVariant>(enumerator_->Clone());
  return Status::kOk;
}

// A null collection gives a null face; otherwise the caller owns the returned reference and must
// release it, as ToHostValue does.
ObjCollectionInterface* WrapCollection(std::shared_ptr<ObjCollection> collection) {
  if (!collection) return nullptr;
  return NewObject<ObjCollectionAdapter, ObjCollectionInterface>(std::move(collection));
}

ObjElementInterface* WrapElement(ObjElementRef element) {
  if (!element) return nullptr;
  return Face(std::move(element));
}

RPCDataClassInterface* WrapRecord(std::shared_ptr<RPCDataClass> record) {
  if (!record) return nullptr;
  return NewObject<RPCDataClassAdapter, RPCDataClassInterface>(std::move(record));
}

}  // namespace zorvanetic::surface
