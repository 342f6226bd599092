#pragma once

#include <cstdint>
#include <vector>

#include "zorvanetic/collection/obj_enumerator.h"

namespace zorvanetic {

// Up to `count` next entries of `walk`, as many as it gave.
inline std::vector<Variant> NextEntries(ObjEnumerator& walk, uint32_t count) {
  std::vector<Variant> out(count);
  out.resize(walk.Next(out));
  return out;
}

}  // namespace zorvanetic
