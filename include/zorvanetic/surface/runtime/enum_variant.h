#pragma once

#include <cstdint>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/ids.h"
#include "zorvanetic/surface/runtime/unknown.h"

namespace zorvanetic::surface {

// Walks a collection's entries as variants.
class ZORVANETIC_API EnumVariant : public Unknown {
 public:
  static constexpr Guid kIid = ids::kEnumVariant;

  // Fills up to `count` entries of `out`; *fetched (may be null) gets how many.
  // kFalse when fewer than `count` were left.
  virtual Status Next(uint32_t count, Variant* out, uint32_t* fetched) = 0;
  // kFalse when fewer than `count` were left.
  virtual Status Skip(uint32_t count) = 0;
  virtual Status Reset() = 0;
  // A new enumerator at the same position.
  virtual Status Clone(EnumVariant** out) = 0;

 protected:
  ~EnumVariant() = default;
};

}  // namespace zorvanetic::surface
