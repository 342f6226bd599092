/*
 * Implements reference counting on top of shared_ptr and counts live objects for the module. While
 * the count is above zero, self_ holds the object alive; the last release gives that hold up. Two
 * helpers move between object references and interface pointers.
 */
#include "zorvanetic/surface/runtime/com_object.h"

#include "surface/runtime/module.h"

namespace zorvanetic::surface {

ComObject::ComObject() { module::ObjectCreated(); }
ComObject::~ComObject() { module::ObjectDestroyed(); }

uint32_t ComObject::AddRefObject() {
  // shared_from_this requires that a shared_ptr already owns the object, so the first AddRef
  // cannot happen inside a constructor.
  if (refs_++ == 0) self_ = shared_from_this();
  return refs_;
}

uint32_t ComObject::ReleaseObject() {
  // A surplus release is ignored, because decrementing an unsigned zero would wrap around.
  if (refs_ == 0) return 0;
  if (--refs_ > 0) return refs_;
  // May destroy this object: nothing after the move touches a member.
  std::shared_ptr<Object> last = std::move(self_);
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
