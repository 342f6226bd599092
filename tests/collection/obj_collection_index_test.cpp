// Verify that Item and Remove take a text as a key, a number as a position, and refuse the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "collection/next_entries.h"
#include "test_helpers.h"
#include "zorvanetic/collection/obj_collection.h"

namespace zorvanetic {
namespace {

using collection_test::ExpectError;
using collection_test::kInvalidCall;
using collection_test::kTypeMismatch;
using collection_test::Probe;

// One row serves both tests, so Item and Remove are held to the same rules for the same index.
struct IndexCase {
  const char* name;
  Variant index;
  int position;   // 1..3 of the entry named, or 0 when the call must fail
  int32_t error;  // 5 or 13 when position is 0
};

// Three entries "a", "b", "c" filed under "x", "y", "z".
std::unique_ptr<ObjCollection> ThreeEntries(ObjElementRef (&added)[3]) {
  // The references returned by Add are kept in order, so the entry at position p is added[p - 1].
  auto records = std::make_unique<ObjCollection>();
  added[0] = records->Add("a", Variant("a"), "x");
  added[1] = records->Add("b", Variant("b"), "y");
  added[2] = records->Add("c", Variant("c"), "z");
  return records;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Halves round to the even neighbour: 1.5 and 2.5 both give 2, while 0.5 gives 0 and 3.5 gives 4,
// which lie outside 1 to 3 and fail. 2^32 + 1 would turn into 1 if it were cut to 32 bits, so it
// must be refused. Booleans count as the numbers -1 and 0 and fail with 5 as bad positions; kinds
// that are neither text nor number fail with 13.
const IndexCase kCases[] = {
    {"text key", Variant("y"), 2, 0},
    {"text of digits is a key", Variant("2"), 0, 5},
    {"empty text", Variant(""), 0, 5},
    {"int16", Variant(int16_t{2}), 2, 0},
    {"int16 negative", Variant(int16_t{-1}), 0, 5},
    {"int32", Variant(int32_t{3}), 3, 0},
    {"int32 zero", Variant(int32_t{0}), 0, 5},
    {"int32 past the count", Variant(int32_t{4}), 0, 5},
    {"int32 max", Variant(std::numeric_limits<int32_t>::max()), 0, 5},
    {"double whole", Variant(1.0), 1, 0},
    {"double 1.5 rounds to 2", Variant(1.5), 2, 0},
    {"double 2.5 rounds to 2", Variant(2.5), 2, 0},
    {"double 2.51 rounds to 3", Variant(2.51), 3, 0},
    {"double 0.5 rounds to 0", Variant(0.5), 0, 5},
    {"double 3.5 rounds to 4", Variant(3.5), 0, 5},
    {"double 0.51 rounds to 1", Variant(0.51), 1, 0},
    {"double NaN", Variant(kNaN), 0, 5},
    {"double infinity", Variant(kInf), 0, 5},
    {"double huge", Variant(1e300), 0, 5},
    {"double 2^32 + 1", Variant(4294967297.0), 0, 5},
    {"date serial 2", Variant(DateValue{2.0}), 2, 0},
    {"date serial 2.5", Variant(DateValue{2.5}), 2, 0},
    {"boolean true is -1", Variant(true), 0, 5},
    {"boolean false is 0", Variant(false), 0, 5},
    {"empty", Variant(), 0, 13},
    {"null", Variant::Null(), 0, 13},
    {"text array", Variant(TextArray::Make2D(2, 1)), 0, 13},
    {"object", Variant(std::make_shared<Probe>()), 0, 13},
    {"unset object", Variant(ObjectRef()), 0, 13},
    {"error value", Variant(ErrorValue{5}), 0, 13},
};

TEST(ObjCollectionIndex, ItemFindsOrFailsByKind) {
  for (const IndexCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ObjElementRef added[3];
    auto records = ThreeEntries(added);
    if (c.position > 0) {
      // Item must return the same element that Add returned, not one that merely has an equal
      // value.
      EXPECT_EQ(records->Item(c.index), added[c.position - 1]);
      continue;
    }
    ExpectError([&] { records->Item(c.index); }, c.error,
                c.error == 13 ? kTypeMismatch : kInvalidCall);
  }
}

TEST(ObjCollectionIndex, RemoveTakesOutTheSameEntryOrChangesNothing) {
  for (const IndexCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ObjElementRef added[3];
    // Each case gets a new collection, since a successful Remove would shift the positions for the
    // next row.
    auto records = ThreeEntries(added);
    if (c.position == 0) {
      ExpectError([&] { records->Remove(c.index); }, c.error,
                  c.error == 13 ? kTypeMismatch : kInvalidCall);
      // The count shows that a refused index took nothing out before the error was raised.
      EXPECT_EQ(records->Count(), 3);
      continue;
    }
    records->Remove(c.index);
    ASSERT_EQ(records->Count(), 2);
    // Asks for 3 entries although 2 are left; NextEntries shortens the list to what the walk gave,
    // so the loop below sees all that remains.
    auto left = NextEntries(*records->NewEnum(), 3);
    for (const Variant& entry : left) EXPECT_NE(entry.AsObject(), added[c.position - 1]);
  }
}

}  // namespace
}  // namespace zorvanetic
