// Verify that Variant and TextArray, whose data the library keeps out of the public headers,
// still behave as values: a copy is independent of its source, a moved-from one is empty and
// usable again, assignment to itself keeps the value, and equality compares what is held.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"

namespace zorvanetic {
namespace {

TextArray TwoByTwo(const std::string& corner) {
  TextArray a = TextArray::Make2D(2, 2);
  a.At(1, 1) = corner;
  return a;
}

struct KindCase {
  const char* name;
  Variant value;
};

class VariantCopies : public ::testing::TestWithParam<KindCase> {};

// One value of every kind, the text long enough to live on the heap.
const KindCase kKinds[] = {
    {"Empty", Variant()},
    {"Null", Variant::Null()},
    {"Boolean", Variant(true)},
    {"Int16", Variant(int16_t{-7})},
    {"Int32", Variant(int32_t{1} << 30)},
    {"Double", Variant(0.1)},
    {"Date", Variant(DateValue{45000.5})},
    {"Text", Variant(std::string(100, 'x'))},
    {"TextArray", Variant(TwoByTwo("corner"))},
    {"Object", Variant(std::make_shared<Object>())},
    {"Error", Variant(ErrorValue{13})},
};

TEST_P(VariantCopies, CopyMoveAndSelfAssignmentKeepTheValue) {
  const Variant& original = GetParam().value;
  Variant copy = original;
  EXPECT_EQ(copy, original);
  EXPECT_EQ(copy.Kind(), original.Kind());

  Variant moved = std::move(copy);
  EXPECT_EQ(moved, original);

  Variant& same = moved;
  moved = same;
  EXPECT_EQ(moved, original);
  moved = std::move(same);
  EXPECT_EQ(moved.Kind(), original.Kind());

  // A moved-from Variant may be given a new value of any kind.
  copy = Variant("again");
  EXPECT_EQ(copy.AsText(), "again");
  copy = original;
  EXPECT_EQ(copy, original);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VariantCopies, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VariantCopies, KindsAndValuesTellVariantsApart) {
  EXPECT_NE(Variant(int16_t{1}), Variant(int32_t{1}));
  EXPECT_NE(Variant("a"), Variant("b"));
  EXPECT_NE(Variant(), Variant::Null());
  auto object = std::make_shared<Object>();
  EXPECT_EQ(Variant(object), Variant(ObjectRef(object)));
  EXPECT_NE(Variant(object), Variant(std::make_shared<Object>()));
}

TEST(VariantCopies, ACopiedArrayIsItsOwn) {
  Variant first(TwoByTwo("a"));
  Variant second = first;
  second.AsTextArray().At(1, 1) = "b";
  EXPECT_EQ(first.AsTextArray().At(1, 1), "a");
  EXPECT_NE(first, second);
}

TEST(TextArrayCopies, ACopyIsDeepAndEqualUntilEitherChanges) {
  TextArray source = TwoByTwo("a");
  source.SetFixed(true);
  TextArray copy = source;
  EXPECT_EQ(copy, source);
  EXPECT_TRUE(copy.Fixed());
  copy.At(2, 2) = "changed";
  EXPECT_NE(copy, source);
  EXPECT_EQ(source.At(2, 2), "");

  TextArray assigned;
  assigned = source;
  EXPECT_EQ(assigned, source);
  const TextArray& same = assigned;
  assigned = same;
  EXPECT_EQ(assigned, source);
}

TEST(TextArrayCopies, AMovedFromArrayIsNotDimensionedAndCanBeDimensionedAgain) {
  TextArray source = TwoByTwo("a");
  TextArray taken = std::move(source);
  EXPECT_EQ(taken.At(1, 1), "a");

  EXPECT_EQ(source.Dimensions(), 0u);
  EXPECT_TRUE(source.Bounds().empty());
  EXPECT_FALSE(source.Fixed());
  EXPECT_EQ(source, TextArray());
  EXPECT_THROW(source.At(1, 1), Error);
  EXPECT_THROW(source.At({1}), Error);
  EXPECT_THROW(source.LowerBound(1), Error);

  source.Redim({{1, 3}});
  source.At({3}) = "back";
  EXPECT_EQ(source.At({3}), "back");
  EXPECT_EQ(source.UpperBound(1), 3);
}

TEST(TextArrayCopies, EqualityComparesBoundsCellsAndTheFixedMark) {
  EXPECT_EQ(TextArray(), TextArray());
  EXPECT_NE(TextArray({{1, 2}}), TextArray({{0, 1}}));
  EXPECT_NE(TwoByTwo("a"), TwoByTwo("b"));
  TextArray fixed = TwoByTwo("a");
  fixed.SetFixed(true);
  EXPECT_NE(fixed, TwoByTwo("a"));
  // An array made with no dimension equals one never dimensioned.
  EXPECT_EQ(TextArray(std::vector<ArrayBounds>{}), TextArray());
}

TEST(TextArrayCopies, AFailedRedimLeavesTheArrayAsItWas) {
  TextArray a = TwoByTwo("kept");
  EXPECT_THROW(a.Redim({{-2147483647 - 1, 2147483647}, {1, 2}}), Error);
  EXPECT_EQ(a.Dimensions(), 2u);
  EXPECT_EQ(a.At(1, 1), "kept");
}

}  // namespace
}  // namespace zorvanetic
