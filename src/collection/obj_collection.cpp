#include "zorvanetic/collection/obj_collection.h"

#include <cmath>
#include <utility>

#include "collection/keyed_slots.h"
#include "collection/obj_enumerator_impl.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic {

struct ObjCollection::Store {
  collection::KeyedSlots slots;
};

namespace {

[[noreturn]] void NotFound() { throw Error(ErrorCode::kInvalidProcedureCall); }

// The position a number stands for, or 0 (never valid) when it stands for none.
size_t PositionOf(const Variant& index) {
  double number = 0;
  switch (index.Kind()) {
    case VariantKind::kInt16:
      number = index.AsInt16();
      break;
    case VariantKind::kInt32:
      number = index.AsInt32();
      break;
    case VariantKind::kBoolean:
      number = index.AsBoolean() ? -1 : 0;
      // True counts as -1, so neither Boolean value can name an entry.
      break;
    case VariantKind::kDouble:
      number = index.AsDouble();
      break;
    case VariantKind::kDate:
      number = index.AsDate().serial;
      break;
    default:
      throw Error(ErrorCode::kTypeMismatch);
  }
  number = std::nearbyint(number);  // the default rounding mode: half to even
  // 2.5 has become 2, and 0.5 has become 0, which fails here. The range is checked before the cast
  // because converting a negative, NaN or too large double to an unsigned integer is undefined.
  if (!(number >= 1 && number <= 4294967295.0)) return 0;  // also NaN
  return static_cast<size_t>(number);
}

// The slot `index` names: a text is a key, a number a position.
size_t FindSlot(const collection::KeyedSlots& slots, const Variant& index) {
  size_t slot =
      index.IsText() ? slots.FindKey(index.AsText()) : slots.FindPosition(PositionOf(index));
  if (slot == collection::KeyedSlots::kNotFound) NotFound();
  return slot;
}

}  // namespace

ObjCollection::ObjCollection() : store_(std::make_unique<Store>()) {}

ObjCollection::~ObjCollection() = default;

ObjElementRef ObjCollection::Add(std::string_view Key, const Variant& Value,
                                 std::optional<std::string_view> sKey) {
  auto element = std::make_shared<ObjElement>();
  element->SetKey(std::string(Key));
  if (Value.IsObject()) {
    element->SetValueRef(Value.AsObject());
  } else {
    element->SetValue(Value);
  }
  if (!store_->slots.Append(sKey.value_or(std::string_view()), element)) {
    throw Error(ErrorCode::kKeyAlreadyAssociated);
  }
  return element;
}

ObjElementRef ObjCollection::Item(const Variant& vntIndexKey) const {
  return store_->slots.At(FindSlot(store_->slots, vntIndexKey));
}

int32_t ObjCollection::Count() const { return static_cast<int32_t>(store_->slots.Count()); }

void ObjCollection::Remove(const Variant& vntIndexKey) {
  ObjElementRef released = store_->slots.Erase(FindSlot(store_->slots, vntIndexKey));
  // `released` goes last, once the store is consistent again.
}

std::shared_ptr<ObjEnumerator> ObjCollection::NewEnum() const {
  auto snapshot = std::make_unique<ObjEnumerator::Impl>();
  snapshot->entries = store_->slots.Snapshot();
  return std::shared_ptr<ObjEnumerator>(new ObjEnumerator(std::move(snapshot)));
}

ObjElementRef ObjCollection::FindKey(std::string_view key) const {
  size_t slot = store_->slots.FindKey(key);
  return slot == collection::KeyedSlots::kNotFound ? nullptr : store_->slots.At(slot);
}

bool ObjCollection::RemoveKey(std::string_view key) {
  size_t slot = store_->slots.FindKey(key);
  if (slot == collection::KeyedSlots::kNotFound) return false;
  ObjElementRef released = store_->slots.Erase(slot);
  return true;
}

}  // namespace zorvanetic
