#include "zorvanetic/collection/obj_enumerator.h"

#include <algorithm>

#include "collection/obj_enumerator_impl.h"

namespace zorvanetic {

ObjEnumerator::ObjEnumerator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ObjEnumerator::~ObjEnumerator() = default;

size_t ObjEnumerator::Next(std::span<Variant> out) {
  size_t take = std::min(out.size(), impl_->entries.size() - impl_->position);
  for (size_t i = 0; i < take; ++i) out[i] = Variant(impl_->entries[impl_->position + i]);
  impl_->position += take;
  return take;
}

bool ObjEnumerator::Skip(uint32_t count) {
  size_t left = impl_->entries.size() - impl_->position;
  if (count > left) {
    impl_->position = impl_->entries.size();
    return false;
  }
  impl_->position += count;
  return true;
}

void ObjEnumerator::Reset() { impl_->position = 0; }

std::shared_ptr<ObjEnumerator> ObjEnumerator::Clone() const {
  return std::shared_ptr<ObjEnumerator>(new ObjEnumerator(std::make_unique<Impl>(*impl_)));
}

}  // namespace zorvanetic
