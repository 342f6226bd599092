/*
 * Walks a fixed list of elements in batches, with a position that Next and Skip move forward and
 * Clone copies.
 */
#include "zorvanetic/collection/obj_enumerator.h"

#include <algorithm>

namespace zorvanetic {

std::vector<Variant> ObjEnumerator::Next(uint32_t count) {
  size_t take = std::min<size_t>(count, entries_.size() - position_);
  std::vector<Variant> batch;
  batch.reserve(take);
  for (size_t i = 0; i < take; ++i) batch.emplace_back(entries_[position_ + i]);
  position_ += take;
  return batch;
}

bool ObjEnumerator::Skip(uint32_t count) {
  size_t left = entries_.size() - position_;
  // With 3 entries left, Skip(5) stops at the end and returns false; Skip(3) returns true.
  if (count > left) {
    position_ = entries_.size();
    return false;
  }
  position_ += count;
  return true;
}

std::shared_ptr<ObjEnumerator> ObjEnumerator::Clone() const {
  auto copy = std::make_shared<ObjEnumerator>(entries_);
  copy->position_ = position_;
  return copy;
}

}  // namespace zorvanetic
