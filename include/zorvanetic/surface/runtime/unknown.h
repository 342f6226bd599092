#pragma once

#include <cstdint>

#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/guid.h"
#include "zorvanetic/surface/runtime/status.h"

namespace zorvanetic::surface {

// The root of every interface: a reference count and a query for other
// interfaces by id. QueryInterface hands out a counted reference (AddRef done);
// the caller releases it.
class ZORVANETIC_API Unknown {
 public:
  virtual Status QueryInterface(const Guid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~Unknown() = default;
};

// Queries `from` for interface T (whose id is T::kIid); nullptr when absent.
template <typename T>
T* Query(Unknown* from) {
  void* out = nullptr;
  if (from == nullptr || Failed(from->QueryInterface(T::kIid, &out))) return nullptr;
  return static_cast<T*>(out);
}

}  // namespace zorvanetic::surface
