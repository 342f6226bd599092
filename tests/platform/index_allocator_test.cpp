// Verify that the index allocator always finds the lowest free number from 1 to 32767 within a
// ceiling.
#include "platform/index_allocator.h"

#include <gtest/gtest.h>

#include <set>

namespace zorvanetic::platform {
namespace {

// Each test drives a fresh allocator with Take and Release and reads its state back through
// LowestFree, CountTaken and Taken. LowestFree answers 0 when no number qualifies, which cannot be
// mistaken for an index because numbers start at 1. The tests move from a few gaps, to a
// completely full range, to numbers outside it, and end by comparing the allocator with a std::set
// of the free numbers.
TEST(IndexAllocatorTest, LowestFreeFollowsTakeAndRelease) {
  IndexAllocator allocator;
  EXPECT_EQ(allocator.LowestFree(), 1);
  for (int32_t i = 1; i <= 200; ++i) allocator.Take(i);
  EXPECT_EQ(allocator.LowestFree(), 201);
  // Two gaps open below 201 and the lower must win. Taking 64 again exposes 130, with 200 - 2 + 1
  // = 199 numbers taken.
  allocator.Release(64);
  allocator.Release(130);
  EXPECT_EQ(allocator.LowestFree(), 64);
  allocator.Take(64);
  EXPECT_EQ(allocator.LowestFree(), 130);
  EXPECT_EQ(allocator.CountTaken(), 199);
  allocator.Take(130);
  allocator.Take(130);  // taking twice counts once
  EXPECT_EQ(allocator.CountTaken(), 200);
  allocator.Release(500);  // releasing a free number changes nothing
  EXPECT_EQ(allocator.CountTaken(), 200);
}

TEST(IndexAllocatorTest, FullRangeAndCeiling) {
  IndexAllocator allocator;
  for (int32_t i = 1; i <= IndexAllocator::kMaxIndex; ++i) {
    ASSERT_EQ(allocator.LowestFree(), i);
    allocator.Take(i);
  }
  EXPECT_EQ(allocator.LowestFree(), 0);
  EXPECT_EQ(allocator.CountTaken(), IndexAllocator::kMaxIndex);
  allocator.Release(32767);
  EXPECT_EQ(allocator.LowestFree(), 32767);
  // Only 32767 is free here, so a ceiling of 100 finds nothing. The ceiling is inclusive: once 100
  // is released, 100 finds it and 99 does not.
  EXPECT_EQ(allocator.LowestFree(100), 0);  // free numbers above the ceiling do not count
  allocator.Release(100);
  EXPECT_EQ(allocator.LowestFree(100), 100);
  EXPECT_EQ(allocator.LowestFree(99), 0);
}

TEST(IndexAllocatorTest, OutOfRangeNumbersAreNeverTaken) {
  IndexAllocator allocator;
  for (int32_t bad : {0, -5, 32768}) {
    allocator.Take(bad);
    EXPECT_FALSE(allocator.Taken(bad));
  }
  EXPECT_EQ(allocator.CountTaken(), 0);
}

TEST(IndexAllocatorTest, AgreesWithASetUnderAPseudoRandomMix) {
  IndexAllocator allocator;
  std::set<int32_t> free_numbers;
  for (int32_t i = 1; i <= IndexAllocator::kMaxIndex; ++i) free_numbers.insert(i);
  uint32_t state = 12345;
  for (int step = 0; step < 100000; ++step) {
    // The fixed seed and wrapping unsigned arithmetic repeat the same sequence on every run.
    state = state * 1103515245 + 12345;
    if ((state >> 16) % 3 != 0) {
      int32_t lowest = allocator.LowestFree();
      ASSERT_EQ(lowest, free_numbers.empty() ? 0 : *free_numbers.begin());
      if (lowest != 0) {
        allocator.Take(lowest);
        free_numbers.erase(lowest);
      }
    } else {
      // The remainder lies in 0 to 32766, so adding one covers the valid range exactly. Releasing
      // a number that is already free must change nothing, just as the set ignores a duplicate
      // insert.
      int32_t n = static_cast<int32_t>((state >> 8) % IndexAllocator::kMaxIndex) + 1;
      allocator.Release(n);
      free_numbers.insert(n);
    }
  }
  EXPECT_EQ(allocator.CountTaken(),
            IndexAllocator::kMaxIndex - static_cast<int32_t>(free_numbers.size()));
}

}  // namespace
}  // namespace zorvanetic::platform
