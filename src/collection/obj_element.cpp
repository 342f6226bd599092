#include "zorvanetic/collection/obj_element.h"

namespace zorvanetic {

struct ObjElement::Impl {
  std::string key;
  Variant value;
};

ObjElement::ObjElement() : impl_(std::make_unique<Impl>()) {}

ObjElement::~ObjElement() = default;

const std::string& ObjElement::Key() const { return impl_->key; }
void ObjElement::SetKey(std::string key) { impl_->key = std::move(key); }

Variant ObjElement::Value() const { return impl_->value; }
void ObjElement::SetValue(const Variant& value) { impl_->value = value; }
void ObjElement::SetValueRef(ObjectRef object) { impl_->value = Variant(std::move(object)); }

}  // namespace zorvanetic
