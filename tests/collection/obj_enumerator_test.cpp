// Verify that NewEnum walks a snapshot of the entries in order with Next, Skip, Reset and Clone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collection/next_entries.h"
#include "zorvanetic/collection/obj_collection.h"

namespace zorvanetic {
namespace {

// The Value texts of the elements that `batch` refers to.
std::vector<std::string> Values(const std::vector<Variant>& batch) {
  std::vector<std::string> values;
  for (const Variant& entry : batch) {
    values.push_back(std::static_pointer_cast<ObjElement>(entry.AsObject())->Value().AsText());
  }
  return values;
}

using Texts = std::vector<std::string>;

// "a" to "e", with "b" and "d" removed again: the live order is a, c, e, f.
std::unique_ptr<ObjCollection> WithRemovals() {
  auto records = std::make_unique<ObjCollection>();
  for (const char* v : {"a", "b", "c", "d", "e"}) records->Add("", Variant(v), v);
  records->Remove(Variant("b"));
  records->Remove(Variant(int32_t{3}));  // "d"
  records->Add("", Variant("f"));
  return records;
}

TEST(ObjEnumerator, YieldsEntriesInInsertionOrderWithoutRemovedOnes) {
  auto records = WithRemovals();
  auto walk = records->NewEnum();
  EXPECT_EQ(Values(NextEntries(*walk, 100)), (Texts{"a", "c", "e", "f"}));
  EXPECT_TRUE(NextEntries(*walk, 1).empty());
}

TEST(ObjEnumerator, YieldsTheStoredElementsThemselves) {
  ObjCollection records;
  ObjElementRef added = records.Add("", Variant("v"), "k");
  EXPECT_EQ(NextEntries(*records.NewEnum(), 1).at(0).AsObject(), added);
}

TEST(ObjEnumerator, NextSkipAndResetMoveThroughTheEntries) {
  auto records = WithRemovals();
  auto walk = records->NewEnum();
  EXPECT_TRUE(NextEntries(*walk, 0).empty());
  EXPECT_EQ(Values(NextEntries(*walk, 1)), (Texts{"a"}));
  EXPECT_TRUE(walk->Skip(1));
  EXPECT_EQ(Values(NextEntries(*walk, 5)), (Texts{"e", "f"}));
  walk->Reset();
  EXPECT_TRUE(walk->Skip(4));
  EXPECT_TRUE(NextEntries(*walk, 1).empty());
  walk->Reset();
  EXPECT_FALSE(walk->Skip(5));  // fewer left: it stands at the end
  EXPECT_TRUE(NextEntries(*walk, 1).empty());
  walk->Reset();
  EXPECT_TRUE(walk->Skip(0));
  EXPECT_EQ(Values(NextEntries(*walk, 1)), (Texts{"a"}));
}

TEST(ObjEnumerator, CloneStartsWhereTheOriginalStandsAndMovesAlone) {
  auto records = WithRemovals();
  auto walk = records->NewEnum();
  NextEntries(*walk, 2);
  auto copy = walk->Clone();
  EXPECT_EQ(Values(NextEntries(*copy, 1)), (Texts{"e"}));
  EXPECT_EQ(Values(NextEntries(*walk, 5)), (Texts{"e", "f"}));
  EXPECT_EQ(Values(NextEntries(*copy, 5)), (Texts{"f"}));
}

TEST(ObjEnumerator, IsASnapshotUnchangedByLaterAddsAndRemoves) {
  auto records = WithRemovals();
  auto walk = records->NewEnum();
  records->Remove(Variant(int32_t{1}));
  records->Add("", Variant("g"), "g");
  EXPECT_EQ(Values(NextEntries(*walk, 10)), (Texts{"a", "c", "e", "f"}));
  EXPECT_EQ(Values(NextEntries(*records->NewEnum(), 10)), (Texts{"c", "e", "f", "g"}));
}

TEST(ObjEnumerator, EmptyCollectionYieldsNothing) {
  ObjCollection records;
  auto walk = records.NewEnum();
  EXPECT_TRUE(NextEntries(*walk, 3).empty());
  EXPECT_FALSE(walk->Skip(1));
  EXPECT_TRUE(walk->Skip(0));
}

}  // namespace
}  // namespace zorvanetic
