#include "collection/keyed_slots.h"

#include <algorithm>
#include <utility>

namespace zorvanetic::collection {

namespace {

// Compaction waits until dead slots outnumber live ones and are at least this
// many, so that a small collection that churns never compacts on every removal.
constexpr size_t kMinDeadToCompact = 64;

template <typename T>
void GrowIfFull(std::vector<T>& row) {
  if (row.size() < row.capacity()) return;
  row.reserve(std::max<size_t>(16, row.capacity() * 2));
}

}  // namespace

size_t KeyedSlots::FindKey(std::string_view key) const {
  if (key.empty()) return kNotFound;
  auto found = index_.find(key);
  return found == index_.end() ? kNotFound : found->second;
}

size_t KeyedSlots::FindPosition(size_t position) const {
  if (position < 1 || position > live_) return kNotFound;
  return tree_.FindNth(position);
}

bool KeyedSlots::Append(std::string_view key, ObjElementRef element) {
  if (!key.empty() && index_.find(key) != index_.end()) return false;
  // Reserve first: after the map insert below nothing may throw.
  GrowIfFull(slots_);
  tree_.Reserve(slots_.capacity());
  std::string stored_key(key);
  if (!key.empty()) index_.emplace(stored_key, slots_.size());
  slots_.push_back(Slot{std::move(element), std::move(stored_key)});
  tree_.AppendLive();
  ++live_;
  return true;
}

ObjElementRef KeyedSlots::Erase(size_t slot) {
  Slot& entry = slots_[slot];
  ObjElementRef element = std::move(entry.element);
  entry.element = nullptr;
  if (!entry.key.empty()) index_.erase(entry.key);
  std::string().swap(entry.key);
  tree_.Kill(slot);
  --live_;
  CompactIfSparse();
  return element;
}

std::vector<ObjElementRef> KeyedSlots::Snapshot() const {
  std::vector<ObjElementRef> elements;
  elements.reserve(live_);
  for (const Slot& entry : slots_) {
    if (entry.element) elements.push_back(entry.element);
  }
  return elements;
}

// Moves the live slots down over the dead ones, keeping their order, and points
// the map and the tree at the new places. Allocates nothing, so it cannot throw.
void KeyedSlots::CompactIfSparse() {
  size_t dead = slots_.size() - live_;
  if (dead < kMinDeadToCompact || dead <= live_) return;
  size_t next = 0;
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    if (!slots_[slot].element) continue;
    if (next != slot) slots_[next] = std::move(slots_[slot]);
    if (!slots_[next].key.empty()) index_.find(slots_[next].key)->second = next;
    ++next;
  }
  slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(next), slots_.end());
  tree_.ResetAllLive(next);
}

}  // namespace zorvanetic::collection
