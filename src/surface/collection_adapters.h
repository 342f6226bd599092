/*
 * Declares the adapters through which a host reaches native elements, collections and enumerators.
 * Each adapter keeps a shared reference to its native object and no other state, so the object
 * lives at least as long as a face on it. A collection hands out element and enumerator adapters,
 * and ToHostValue does the same for objects inside variants.
 */
#pragma once

#include <memory>

#include "zorvanetic/collection/obj_collection.h"
#include "zorvanetic/collection/obj_element.h"
#include "zorvanetic/surface/com_object.h"
#include "zorvanetic/surface/enum_variant.h"
#include "zorvanetic/surface/obj_collection_interface.h"
#include "zorvanetic/surface/obj_element_interface.h"

namespace zorvanetic::surface {

// _ObjElement over a native element.
class ObjElementAdapter final : public ComImpl<ObjElementInterface> {
 public:
  explicit ObjElementAdapter(ObjElementRef element) : element_(std::move(element)) {}

  Status Key(std::string* result) override;
  Status SetKey(const std::string& value) override;
  Status SetValue(const Variant& value) override;
  Status SetValueRef(const ObjectRef& object) override;
  Status Value(Variant* result) override;

 private:
  // Shared, not copied: a key or value set here shows through other faces on the same element.
  ObjElementRef element_;
};

// _ObjCollection over a native collection.
class ObjCollectionAdapter final : public ComImpl<ObjCollectionInterface> {
 public:
  explicit ObjCollectionAdapter(std::shared_ptr<ObjCollection> collection)
      : collection_(std::move(collection)) {}

  // sKey may be null for no key; result must not be null.
  Status Add(std::string& Key, Variant& Value, std::string* sKey,
             ObjElementInterface** result) override;
  Status Item(Variant& vntIndexKey, ObjElementInterface** result) override;
  Status Count(int32_t* result) override;
  Status Remove(Variant& vntIndexKey) override;
  Status NewEnum(Unknown** result) override;

 private:
  std::shared_ptr<ObjCollection> collection_;
};

// The enumerator NewEnum hands out: elements as variants holding their _ObjElement.
class ObjEnumeratorAdapter final : public ComImpl<EnumVariant> {
 public:
  explicit ObjEnumeratorAdapter(std::shared_ptr<ObjEnumerator> enumerator)
      : enumerator_(std::move(enumerator)) {}

  // fetched is optional, and out may be null only when count is 0.
  Status Next(uint32_t count, Variant* out, uint32_t* fetched) override;
  Status Skip(uint32_t count) override;
  Status Reset() override;
  Status Clone(EnumVariant** out) override;

 private:
  // Carries the position, so Clone wraps a cloned enumerator.
  std::shared_ptr<ObjEnumerator> enumerator_;
};

// A value on its way to a host: native library objects become their dispatch face.
Variant ToHostValue(const Variant& value);

}  // namespace zorvanetic::surface
