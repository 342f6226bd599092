#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/collection/obj_element.h"
#include "zorvanetic/export.h"

namespace zorvanetic {

class ObjCollection;

// Walks a collection's entries from position 1 upwards, as a snapshot taken when
// it was made: later changes to the collection do not change what it yields.
// ObjCollection::NewEnum makes one.
class ZORVANETIC_API ObjEnumerator : public Object {
 public:
  ~ObjEnumerator() override;
  ObjEnumerator(const ObjEnumerator&) = delete;
  ObjEnumerator& operator=(const ObjEnumerator&) = delete;

  // Fills `out` with the next entries as element references, as many as it holds (fewer at
  // the end); returns how many it filled.
  size_t Next(std::span<Variant> out);
  // Skips `count` entries; false when fewer were left (it then stands at the end).
  bool Skip(uint32_t count);
  void Reset();
  // A new enumerator over the same snapshot, standing at the same place.
  std::shared_ptr<ObjEnumerator> Clone() const;

 private:
  friend class ObjCollection;
  struct ZORVANETIC_HIDDEN Impl;
  explicit ObjEnumerator(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvanetic
