#pragma once

#include <cstddef>
#include <vector>

#include "zorvanetic/collection/obj_enumerator.h"

namespace zorvanetic {

// An enumerator's snapshot of the entries and where it stands in them.
struct ObjEnumerator::Impl {
  std::vector<ObjElementRef> entries;
  size_t position = 0;
};

}  // namespace zorvanetic
