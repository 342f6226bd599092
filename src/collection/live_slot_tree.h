#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvanetic::collection {

// A Fenwick tree over a growing row of slots, each live or dead, that finds the
// n-th live slot in O(log n). Slots are numbered from 0 in the order they were
// appended; a slot starts live and may be killed once.
class LiveSlotTree {
 public:
  // Appends a live slot; O(log n). The caller reserves capacity first when it
  // needs the append not to throw (see Reserve).
  void AppendLive();
  void Kill(size_t slot);
  // The slot of the `nth` live one (1-based); nth must be in 1..live count.
  size_t FindNth(size_t nth) const;
  // Replaces the tree with `count` live slots, in O(count) and without allocating.
  void ResetAllLive(size_t count);
  void Reserve(size_t count) { tree_.reserve(count); }
  size_t Slots() const { return tree_.size(); }

 private:
  int64_t Prefix(size_t end) const;  // live slots among the first `end`

  std::vector<int32_t> tree_;  // tree_[i] counts the live slots in (i+1-lowbit(i+1), i+1]
};

}  // namespace zorvanetic::collection
