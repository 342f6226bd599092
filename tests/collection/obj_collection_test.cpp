// Verify that ObjCollection adds, finds, counts and removes entries by key and by position.
#include "zorvanetic/collection/obj_collection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "collection/next_entries.h"
#include "test_helpers.h"

namespace zorvanetic {
namespace {

using collection_test::ExpectError;
using collection_test::kDuplicateKey;
using collection_test::kInvalidCall;
using collection_test::Probe;

// These tests fill a fresh ObjCollection and read it back through Item, FindKey, RemoveKey and
// NewEnum. The kind of the Variant picks the route: an int32_t, which this helper wraps, is a
// position counted from 1, while text is a store key. Elements are compared as shared references,
// so a match means the very same element and not an equal copy. After a failed call the tests read
// the count and the entries again to show that nothing moved.
Variant Pos(int32_t position) { return Variant(position); }

TEST(ObjCollectionAdd, ReturnsTheStoredElementWithKeyAndValue) {
  ObjCollection records;
  ObjElementRef added = records.Add("label", Variant(int32_t{42}), "k");
  EXPECT_EQ(records.Count(), 1);
  EXPECT_EQ(added->Key(), "label");
  EXPECT_TRUE(collection_test::SameValue(added->Value(), Variant(int32_t{42})));
  EXPECT_EQ(records.Item(Variant("k")), added);
  EXPECT_EQ(records.Item(Pos(1)), added);
}

TEST(ObjCollectionAdd, WithoutKeyIsReachableByPositionOnly) {
  for (auto skey : {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
    ObjCollection records;
    ObjElementRef added = records.Add("", Variant("v"), skey);
    EXPECT_EQ(records.Count(), 1);
    EXPECT_EQ(records.Item(Pos(1)), added);
    EXPECT_EQ(NextEntries(*records.NewEnum(), 1).at(0).AsObject(), added);
    ExpectError([&] { records.Item(Variant("")); }, 5, kInvalidCall);
    EXPECT_EQ(records.FindKey(""), nullptr);
  }
}

TEST(ObjCollectionAdd, ManyEntriesWithoutKeyCoexist) {
  ObjCollection records;
  // Entries without a store key are exempt from the duplicate check, or the second pass would
  // raise error 457.
  for (int i = 0; i < 5; ++i) records.Add("", Variant(int32_t{i}));
  EXPECT_EQ(records.Count(), 5);
  // Values 0 to 4 sit at positions 1 to 5, so position 4 holds 3.
  EXPECT_TRUE(collection_test::SameValue(records.Item(Pos(4))->Value(), Variant(int32_t{3})));
}

TEST(ObjCollectionAdd, DuplicateKeyFailsAndChangesNothing) {
  ObjCollection records;
  ObjElementRef first = records.Add("a", Variant("first"), "k");
  ExpectError([&] { records.Add("b", Variant("second"), "k"); }, 457, kDuplicateKey);
  EXPECT_EQ(records.Count(), 1);
  EXPECT_EQ(records.Item(Variant("k")), first);
  EXPECT_EQ(first->Key(), "a");
  EXPECT_TRUE(collection_test::SameValue(first->Value(), Variant("first")));
  EXPECT_EQ(NextEntries(*records.NewEnum(), 10).size(), 1u);
}

TEST(ObjCollectionAdd, KeyArgumentIsNeverTheStoreKey) {
  ObjCollection records;
  ObjElementRef added = records.Add("shown", Variant("v"), "filed");
  EXPECT_EQ(records.Item(Variant("filed")), added);
  EXPECT_EQ(added->Key(), "shown");
  ExpectError([&] { records.Item(Variant("shown")); }, 5, kInvalidCall);
  // The Key text stays free for another entry's store key.
  EXPECT_NO_THROW(records.Add("other", Variant("w"), "shown"));
  // Changing the Key field later files nothing anew.
  added->SetKey("renamed");
  ExpectError([&] { records.Item(Variant("renamed")); }, 5, kInvalidCall);
  EXPECT_EQ(records.Item(Variant("filed")), added);
}

TEST(ObjCollectionAdd, ObjectValueIsSharedWithTheCaller) {
  ObjCollection records;
  auto probe = std::make_shared<Probe>();
  records.Add("1", Variant(probe), "1");
  // AsObject returns the base type; the cast holds because a Probe was stored under this key.
  auto seen = std::static_pointer_cast<Probe>(records.Item(Variant("1"))->Value().AsObject());
  EXPECT_EQ(seen, probe);
  seen->property = 17;
  // A second lookup must see the 17 written through the first, which fails if Value() hands out a
  // clone.
  auto again = std::static_pointer_cast<Probe>(records.Item(Variant("1"))->Value().AsObject());
  EXPECT_EQ(again->property, 17);
  EXPECT_EQ(probe->property, 17);
}

TEST(ObjCollectionAdd, PlainValueIsCopied) {
  ObjCollection records;
  Variant value(std::string("before"));
  records.Add("", value, "k");
  value = Variant("after");
  EXPECT_TRUE(collection_test::SameValue(records.Item(Variant("k"))->Value(), Variant("before")));
}

TEST(ObjCollectionKeys, CompareExactlyWithLetterCaseAndBlanks) {
  ObjCollection records;
  ObjElementRef lower = records.Add("", Variant(int32_t{1}), "key");
  ObjElementRef upper = records.Add("", Variant(int32_t{2}), "KEY");
  ObjElementRef city = records.Add("", Variant(int32_t{3}), "città");
  EXPECT_EQ(records.Count(), 3);
  EXPECT_EQ(records.Item(Variant("key")), lower);
  EXPECT_EQ(records.Item(Variant("KEY")), upper);
  EXPECT_EQ(records.Item(Variant("città")), city);
  // Every text here just misses a stored key: by letter case, a trailing blank, a leading blank,
  // an uppercase accented word, or by being a mere prefix.
  for (const char* missing : {"Key", "key ", " key", "CITTÀ", "ke"}) {
    ExpectError([&] { records.Item(Variant(missing)); }, 5, kInvalidCall);
  }
}

TEST(ObjCollectionKeys, TextOfDigitsIsAKeyNotAPosition) {
  ObjCollection records;
  ObjElementRef one = records.Add("1", Variant("one"), "1");
  ObjElementRef two = records.Add("2", Variant("two"), "2");
  // Removing by text "1" takes out the first entry, and the second moves to position 1 while its
  // key stays "2". From here on the two routes disagree, so a mix-up of key and position would
  // show.
  records.Remove(Variant("1"));
  EXPECT_EQ(records.Count(), 1);
  EXPECT_EQ(records.Item(Variant("2")), two);
  EXPECT_EQ(records.Item(Pos(1)), two);
  ExpectError([&] { records.Item(Pos(2)); }, 5, kInvalidCall);
  ExpectError([&] { records.Item(Variant("1")); }, 5, kInvalidCall);
  EXPECT_TRUE(
      collection_test::SameValue(one->Value(), Variant("one")));  // the caller's reference lives on
}

TEST(ObjCollectionKeys, DigitKeyThatMatchesNoPositionIsStillFound) {
  ObjCollection records;
  // With one entry, 32767 would be far out of range if the digits were read as a position. In
  // turn, text "1" must fail although position 1 exists.
  ObjElementRef added = records.Add("", Variant("v"), "32767");
  EXPECT_EQ(records.Item(Variant("32767")), added);
  ExpectError([&] { records.Item(Variant("1")); }, 5, kInvalidCall);
}

TEST(ObjCollectionRemove, ShiftsLaterPositionsUp) {
  ObjCollection records;
  ObjElementRef a = records.Add("", Variant("a"), "a");
  ObjElementRef b = records.Add("", Variant("b"));
  ObjElementRef c = records.Add("", Variant("c"), "c");
  ObjElementRef d = records.Add("", Variant("d"));
  // The order a, b, c, d becomes a, c, d: unkeyed entries shift just as keyed ones do.
  records.Remove(Pos(2));
  EXPECT_EQ(records.Count(), 3);
  EXPECT_EQ(records.Item(Pos(1)), a);
  EXPECT_EQ(records.Item(Pos(2)), c);
  EXPECT_EQ(records.Item(Pos(3)), d);
  records.Remove(Variant("a"));
  EXPECT_EQ(records.Item(Pos(1)), c);
  EXPECT_EQ(records.Item(Pos(2)), d);
  // Only c and d remain. Position 2 goes first, because removing position 1 would shift d down to
  // 1 and leave no position 2.
  records.Remove(Pos(2));
  records.Remove(Pos(1));
  EXPECT_EQ(records.Count(), 0);
  ExpectError([&] { records.Item(Pos(1)); }, 5, kInvalidCall);
}

TEST(ObjCollectionRemove, MissingKeyOrPositionFailsAndChangesNothing) {
  ObjCollection records;
  ObjElementRef a = records.Add("", Variant("a"), "a");
  ObjElementRef b = records.Add("", Variant("b"), "b");
  // With two entries the valid positions are 1 and 2, so 0, 3 and -1 probe both edges. The texts
  // cover an unknown key, empty text and the wrong letter case.
  const Variant missing[] = {Variant("c"), Variant(""), Variant("A"), Pos(0), Pos(3), Pos(-1)};
  for (const Variant& index : missing) {
    ExpectError([&] { records.Remove(index); }, 5, kInvalidCall);
    ExpectError([&] { records.Item(index); }, 5, kInvalidCall);
  }
  EXPECT_EQ(records.Count(), 2);
  EXPECT_EQ(records.Item(Pos(1)), a);
  EXPECT_EQ(records.Item(Pos(2)), b);
}

TEST(ObjCollectionRemove, EmptyCollectionHasNoPositionOrKey) {
  ObjCollection records;
  EXPECT_EQ(records.Count(), 0);
  ExpectError([&] { records.Item(Pos(1)); }, 5, kInvalidCall);
  ExpectError([&] { records.Remove(Variant("1")); }, 5, kInvalidCall);
  // RemoveKey reports a miss by returning false where Remove raises error 5.
  EXPECT_FALSE(records.RemoveKey("1"));
}

TEST(ObjCollectionRemove, RemovedKeyCanBeAddedAgain) {
  ObjCollection records;
  records.Add("old", Variant("old"), "k");
  records.Remove(Variant("k"));
  // Removal has to free the key along with the entry, or this Add would raise error 457.
  ObjElementRef fresh = records.Add("new", Variant("new"), "k");
  EXPECT_EQ(records.Count(), 1);
  EXPECT_EQ(records.Item(Variant("k")), fresh);
  EXPECT_TRUE(collection_test::SameValue(fresh->Value(), Variant("new")));
}

TEST(ObjCollectionRemove, ReleasesTheStoresShareOnly) {
  ObjCollection records;
  auto probe = std::make_shared<Probe>();
  std::weak_ptr<Probe> watch = probe;
  ObjElementRef held = records.Add("", Variant(probe), "held");
  records.Add("", Variant(std::make_shared<Probe>()), "dropped");
  // This Probe was created inline, so once the temporaries of this statement end, the stored
  // element is its sole owner.
  std::weak_ptr<Object> dropped = records.Item(Variant("dropped"))->Value().AsObject();
  // The test gives up its own share, so that from here the element alone keeps the first Probe
  // alive.
  probe.reset();

  records.Remove(Variant("held"));
  EXPECT_FALSE(watch.expired());  // `held` still shares the element and its value
  held.reset();
  EXPECT_TRUE(watch.expired());

  // With "held" gone, "dropped" has moved to position 1, and no other reference keeps its element.
  records.Remove(Pos(1));
  EXPECT_TRUE(dropped.expired());
}

TEST(ObjCollectionFastPaths, FindKeyAndRemoveKeyMatchItemAndRemove) {
  ObjCollection records;
  ObjElementRef a = records.Add("", Variant("a"), "7");
  records.Add("", Variant("b"), "8");
  EXPECT_EQ(records.FindKey("7"), a);
  EXPECT_EQ(records.FindKey("9"), nullptr);
  EXPECT_EQ(records.FindKey(""), nullptr);
  EXPECT_FALSE(records.RemoveKey("9"));
  EXPECT_FALSE(records.RemoveKey(""));
  EXPECT_TRUE(records.RemoveKey("7"));
  EXPECT_FALSE(records.RemoveKey("7"));
  EXPECT_EQ(records.Count(), 1);
  EXPECT_EQ(records.FindKey("7"), nullptr);
  EXPECT_TRUE(collection_test::SameValue(records.Item(Pos(1))->Value(), Variant("b")));
}

TEST(ObjCollectionLifetime, DestroyingTheCollectionReleasesItsShares) {
  auto probe = std::make_shared<Probe>();
  std::weak_ptr<Probe> watch = probe;
  // Declared outside the block so that this element outlives the collection, while the Probe's
  // element has no owner but the collection.
  ObjElementRef held;
  {
    ObjCollection records;
    records.Add("", Variant(probe), "a");
    held = records.Add("", Variant("kept"), "b");
    probe.reset();
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(collection_test::SameValue(held->Value(), Variant("kept")));
}

}  // namespace
}  // namespace zorvanetic
