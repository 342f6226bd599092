#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collection/live_slot_tree.h"
#include "zorvanetic/collection/obj_element.h"

namespace zorvanetic::collection {

// The ordered keyed store behind ObjCollection. Entries sit in slots in the order
// they were added; a removed entry leaves a dead slot until compaction. Keys are
// compared byte for byte (letter case matters) and lead to their slot through a
// hash map; the live-slot tree turns a position into a slot.
class KeyedSlots {
 public:
  static constexpr size_t kNotFound = static_cast<size_t>(-1);

  size_t Count() const { return live_; }
  // The slot filed under `key`, or kNotFound (the empty key is never filed).
  size_t FindKey(std::string_view key) const;
  // The slot at 1-based `position`, or kNotFound outside 1..Count.
  size_t FindPosition(size_t position) const;
  const ObjElementRef& At(size_t slot) const { return slots_[slot].element; }

  // Appends `element`, filed under `key` unless it is empty; false (and nothing
  // changed) when `key` is already filed. Leaves the store unchanged if it throws.
  bool Append(std::string_view key, ObjElementRef element);
  // Takes the entry out and hands back the store's reference to its element, so
  // that the caller, not the store, releases it once the store is consistent.
  ObjElementRef Erase(size_t slot);

  // The live elements in order.
  std::vector<ObjElementRef> Snapshot() const;

 private:
  struct Slot {
    ObjElementRef element;  // null once the entry was removed
    std::string key;        // empty for an entry without a key
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  void CompactIfSparse();

  std::vector<Slot> slots_;
  std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> index_;  // key -> slot
  LiveSlotTree tree_;
  size_t live_ = 0;
};

}  // namespace zorvanetic::collection
