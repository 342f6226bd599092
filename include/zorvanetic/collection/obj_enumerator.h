#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/collection/obj_element.h"
#include "zorvanetic/export.h"

namespace zorvanetic {

// Walks a collection's entries from position 1 upwards, as a snapshot taken when
// it was made: later changes to the collection do not change what it yields.
class ZORVANETIC_API ObjEnumerator : public Object {
 public:
  explicit ObjEnumerator(std::vector<ObjElementRef> entries) : entries_(std::move(entries)) {}

  // Up to `count` next entries as element references (fewer at the end).
  std::vector<Variant> Next(uint32_t count);
  // Skips `count` entries; false when fewer were left (it then stands at the end).
  bool Skip(uint32_t count);
  void Reset() { position_ = 0; }
  // A new enumerator over the same snapshot, standing at the same place.
  std::shared_ptr<ObjEnumerator> Clone() const;

 private:
  std::vector<ObjElementRef> entries_;
  size_t position_ = 0;
};

}  // namespace zorvanetic
