#include "collection/live_slot_tree.h"

#include <bit>

namespace zorvanetic::collection {

namespace {

size_t LowBit(size_t i) { return i & (~i + 1); }

}  // namespace

int64_t LiveSlotTree::Prefix(size_t end) const {
  int64_t sum = 0;
  for (size_t i = end; i > 0; i -= LowBit(i)) sum += tree_[i - 1];
  return sum;
}

void LiveSlotTree::AppendLive() {
  size_t i = tree_.size() + 1;  // 1-based index of the new slot
  // The new node covers (i - lowbit(i), i]: the new slot plus the range before it.
  int64_t covered = Prefix(i - 1) - Prefix(i - LowBit(i));
  tree_.push_back(static_cast<int32_t>(covered + 1));
}

void LiveSlotTree::Kill(size_t slot) {
  for (size_t i = slot + 1; i <= tree_.size(); i += LowBit(i)) --tree_[i - 1];
}

size_t LiveSlotTree::FindNth(size_t nth) const {
  size_t position = 0;  // the last 1-based index whose prefix is below nth
  int64_t remaining = static_cast<int64_t>(nth);
  for (size_t step = std::bit_floor(tree_.size()); step > 0; step >>= 1) {
    size_t next = position + step;
    if (next <= tree_.size() && tree_[next - 1] < remaining) {
      position = next;
      remaining -= tree_[next - 1];
    }
  }
  return position;  // the n-th live slot has 1-based index position + 1
}

void LiveSlotTree::ResetAllLive(size_t count) {
  tree_.resize(count);
  for (size_t i = 1; i <= count; ++i) tree_[i - 1] = static_cast<int32_t>(LowBit(i));
}

}  // namespace zorvanetic::collection
