#include "zorvanetic/surface/runtime/com_object.h"

#include "surface/runtime/module.h"

namespace zorvanetic::surface {

struct ComObject::Impl {
  uint32_t refs = 0;
  std::shared_ptr<Object> self;
};

ComObject::ComObject() : impl_(std::make_unique<Impl>()) { module::ObjectCreated(); }
ComObject::~ComObject() { module::ObjectDestroyed(); }

uint32_t ComObject::AddRefObject() {
  if (impl_->refs++ == 0) impl_->self = shared_from_this();
  return impl_->refs;
}

uint32_t ComObject::ReleaseObject() {
  if (impl_->refs == 0) return 0;
  if (--impl_->refs > 0) return impl_->refs;
  // May destroy this object: nothing after the move touches a member.
  std::shared_ptr<Object> last = std::move(impl_->self);
  return 0;
}

ObjectRef ObjectOf(Unknown* unknown) {
  auto* object = dynamic_cast<Object*>(unknown);
  if (object == nullptr) return nullptr;
  return object->shared_from_this();
}

void* InterfaceOf(const Variant& value, const Guid& iid) {
  if (!value.IsObject() || !value.AsObject()) return nullptr;
  auto* unknown = dynamic_cast<Unknown*>(value.AsObject().get());
  void* out = nullptr;
  // A returned pointer carries the reference taken by QueryInterface, which the caller has to
  // release.
  if (unknown == nullptr || Failed(unknown->QueryInterface(iid, &out))) return nullptr;
  return out;
}

}  // namespace zorvanetic::surface
