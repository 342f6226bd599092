#pragma once

#include <memory>
#include <utility>

#include "zorvanetic/surface/runtime/com_object.h"

namespace zorvanetic::surface {

// The object a host gets for a native object it shares with the C++ API (a call
// record, a collection, an element): it keeps the native object alive and runs the
// interface's rows on it.
template <typename Interface, typename Native>
class SharedObject final : public ComImpl<Interface> {
 public:
  explicit SharedObject(std::shared_ptr<Native> native) : native_(std::move(native)) {
    this->BindNative(*native_);
  }

 private:
  std::shared_ptr<Native> native_;
};

// A counted reference to a new SharedObject over `native`; nullptr for none.
template <typename Interface, typename Native>
Interface* Share(std::shared_ptr<Native> native) {
  if (!native) return nullptr;
  return NewObject<SharedObject<Interface, Native>, Interface>(std::move(native));
}

}  // namespace zorvanetic::surface
