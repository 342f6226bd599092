#pragma once

#include <array>
#include <cstdint>

namespace zorvanetic::platform {

// Tracks which of the numbers 1 to 32767 are taken and finds the lowest free one
// in O(log n) (two levels of 64-bit words, so in practice a few instructions).
class IndexAllocator {
 public:
  static constexpr int32_t kMaxIndex = 32767;

  // The lowest free number in 1..ceiling, or 0 when all are taken.
  int32_t LowestFree(int32_t ceiling = kMaxIndex) const;
  bool Taken(int32_t index) const;
  void Take(int32_t index);
  void Release(int32_t index);
  int32_t CountTaken() const { return taken_count_; }

 private:
  static constexpr int kWords = (kMaxIndex + 1 + 63) / 64;  // bit i is number i
  std::array<uint64_t, kWords> taken_{};
  std::array<uint64_t, (kWords + 63) / 64> full_{};  // bit w: word w has no free bit
  int32_t taken_count_ = 0;
};

}  // namespace zorvanetic::platform
