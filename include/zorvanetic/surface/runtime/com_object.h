#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "zorvanetic/automation/object.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/dispatch.h"
#include "zorvanetic/surface/runtime/ids.h"
#include "zorvanetic/surface/runtime/unknown.h"

namespace zorvanetic::surface {

// The reference-counted base of the library's objects. An object is owned by
// shared pointers (so a Variant can carry it) and by its interface references:
// the first AddRef makes the object hold itself, the last Release lets go.
// Every live object counts toward DllCanUnloadNow.
class ZORVANETIC_API ComObject : public Object {
 public:
  ComObject();
  ~ComObject() override;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 protected:
  uint32_t AddRefObject();
  uint32_t ReleaseObject();

 private:
  struct ZORVANETIC_HIDDEN Impl;
  std::unique_ptr<Impl> impl_;  // the count of interface references, the hold on itself
};

// Implements Unknown for an object that offers `Interfaces` (each with kIid).
// The first interface also answers the Unknown id, and the first one derived
// from Dispatch answers the Dispatch id.
template <typename... Interfaces>
class ComImpl : public ComObject, public Interfaces... {
 public:
  Status QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return Status::kInvalidArgument;
    *out = InterfaceFor(iid);
    if (*out == nullptr) return Status::kNoInterface;
    AddRef();
    return Status::kOk;
  }
  uint32_t AddRef() override { return AddRefObject(); }
  uint32_t Release() override { return ReleaseObject(); }

 protected:
  virtual void* InterfaceFor(const Guid& iid) {
    void* found = nullptr;
    ((found = found != nullptr ? found : Exact<Interfaces>(iid)), ...);
    if (found == nullptr && iid == ids::kDispatch) {
      ((found = found != nullptr ? found : AsDispatch<Interfaces>()), ...);
    }
    if (found == nullptr && iid == ids::kUnknown) found = First<Interfaces...>();
    return found;
  }

 private:
  template <typename I>
  void* Exact(const Guid& iid) {
    return iid == I::kIid ? static_cast<void*>(static_cast<I*>(this)) : nullptr;
  }
  template <typename I>
  void* AsDispatch() {
    if constexpr (std::is_base_of_v<Dispatch, I>) {
      return static_cast<Dispatch*>(static_cast<I*>(this));
    }
    return nullptr;
  }
  template <typename I, typename...>
  void* First() {
    return static_cast<Unknown*>(static_cast<I*>(this));
  }
};

// Creates an object owned by a shared pointer and hands out a counted reference
// to its interface I.
template <typename Impl, typename I, typename... Args>
I* NewObject(Args&&... args) {
  auto object = std::make_shared<Impl>(std::forward<Args>(args)...);
  I* out = static_cast<I*>(object.get());
  out->AddRef();
  return out;
}

// The object behind an interface of the library, as an object reference for a
// Variant; null when `unknown` is not one of the library's objects.
ZORVANETIC_API ObjectRef ObjectOf(Unknown* unknown);
// Interface `iid` of the object in a Variant, counted; nullptr when it has none.
ZORVANETIC_API void* InterfaceOf(const Variant& value, const Guid& iid);

template <typename I>
I* InterfaceOf(const Variant& value) {
  return static_cast<I*>(InterfaceOf(value, I::kIid));
}

}  // namespace zorvanetic::surface
