/*
 * Keeps a bitmap of the taken numbers and a second bitmap marking its full words, so a search
 * reads one summary word per 4096 numbers and then a single word of the first. Take and Release
 * must change both levels together, since LowestFree relies on the summary.
 */
#include "platform/index_allocator.h"

#include <bit>

namespace zorvanetic::platform {

namespace {

constexpr uint64_t kAllSet = ~uint64_t{0};

// Number 0 is never handed out: word 0 reads as if its bit 0 were taken.
template <typename Words>
uint64_t WordValue(const Words& taken, int word) {
  return word == 0 ? taken[0] | 1 : taken[word];
}

}  // namespace

int32_t IndexAllocator::LowestFree(int32_t ceiling) const {
  for (int group = 0; group < static_cast<int>(full_.size()); ++group) {
    uint64_t open = ~full_[group];
    if (open == 0) continue;
    int word = group * 64 + std::countr_zero(open);
    if (word >= kWords) return 0;
    // With 1 to 64 taken, word 0 is full and word 1 has only bit 0 set, so this gives 1 * 64 + 1 =
    // 65.
    int32_t index = word * 64 + std::countr_zero(~WordValue(taken_, word));
    return index <= ceiling ? index : 0;
  }
  return 0;
}

bool IndexAllocator::Taken(int32_t index) const {
  if (index < 1 || index > kMaxIndex) return false;
  return (taken_[index / 64] >> (index % 64)) & 1;
}

void IndexAllocator::Take(int32_t index) {
  if (index < 1 || index > kMaxIndex || Taken(index)) return;
  int word = index / 64;
  taken_[word] |= uint64_t{1} << (index % 64);
  ++taken_count_;
  if (WordValue(taken_, word) == kAllSet) full_[word / 64] |= uint64_t{1} << (word % 64);
}

void IndexAllocator::Release(int32_t index) {
  if (!Taken(index)) return;
  int word = index / 64;
  taken_[word] &= ~(uint64_t{1} << (index % 64));
  --taken_count_;
  full_[word / 64] &= ~(uint64_t{1} << (word % 64));
}

}  // namespace zorvanetic::platform
