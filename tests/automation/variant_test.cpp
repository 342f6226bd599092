// Verify that values turn into text and texts into numbers as the call record expects.
#include "zorvanetic/automation/variant.h"

#include <gtest/gtest.h>

#include <limits>

#include "zorvanetic/automation/error.h"

namespace zorvanetic {
namespace {

// Checks how Variant values turn into text and 16-bit integers, how text parses into 32-bit
// integers, and how TextArray keeps its bounds. Tables of cases drive the text conversions, and a
// failing case prints its label, kind or input. Small Object subclasses supply default values, so
// that conversion through objects can be tested too. Rejected input must surface as an Error,
// mostly checked by its number.
class DefaultValued : public Object {
 public:
  explicit DefaultValued(Variant v) : v_(std::move(v)) {}
  std::optional<Variant> DefaultValue() const override { return v_; }

 private:
  Variant v_;
};

struct TextFormCase {
  const char* label;
  Variant value;
  const char* text;
};

TEST(TextForm, ConvertsEveryKindWithATextForm) {
  // A DateValue counts days, with the time of day as the fraction: 46378.5 is noon on 2026-12-22,
  // while 0.25 has no whole day and gives only 06:00:00.
  const TextFormCase cases[] = {
      {"text unchanged", Variant("  A-100 \r\n"), "  A-100 \r\n"},
      {"empty", Variant(), ""},
      {"null", Variant::Null(), ""},
      {"int16", Variant(int16_t{-32768}), "-32768"},
      {"int32", Variant(int32_t{3}), "3"},
      {"true", Variant(true), "True"},
      {"false", Variant(false), "False"},
      {"double whole", Variant(3.0), "3"},
      {"double fraction", Variant(12.5), "12.5"},
      {"double shortest", Variant(0.1), "0.1"},
      {"double negative zero", Variant(-0.0), "0"},
      {"date only", Variant(DateValue{46378}), "2026-12-22"},
      {"date and time", Variant(DateValue{46378.5}), "2026-12-22 12:00:00"},
      {"time only", Variant(DateValue{0.25}), "06:00:00"},
      {"object default", Variant(std::make_shared<DefaultValued>(Variant(int32_t{7}))), "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextForm(c.value), c.text) << c.label;
}

TEST(TextForm, FailsWithTypeMismatchForValuesWithoutOne) {
  const Variant cases[] = {
      Variant(TextArray::Make2D(2, 1)),
      Variant(ErrorValue{448}),
      Variant(ObjectRef()),
      Variant(std::make_shared<Object>()),
  };
  for (const auto& v : cases) {
    try {
      TextForm(v);
      // Reached only when nothing was thrown; without it a missing error would pass unnoticed, as
      // the other checks sit in the catch block.
      ADD_FAILURE() << "no error for kind " << static_cast<int>(v.Kind());
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 13);
      EXPECT_EQ(e.Description(), "Type mismatch");
    }
  }
}

// An object whose default value is itself an object, and a chain that loops.
class Forwarding : public Object {
 public:
  std::optional<Variant> DefaultValue() const override { return Variant(next); }
  ObjectRef next;
};

TEST(TextForm, FollowsDefaultValuesThroughObjects) {
  auto outer = std::make_shared<Forwarding>();
  outer->next = std::make_shared<DefaultValued>(Variant("inner"));
  EXPECT_EQ(TextForm(Variant(outer)), "inner");

  auto loop = std::make_shared<Forwarding>();
  // The object now holds itself, so following default values never reaches a plain value; the
  // conversion must end with error 13 instead of recursing without end.
  loop->next = loop;
  try {
    TextForm(Variant(loop));
    ADD_FAILURE() << "no error for a loop of default values";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 13);
  }
  loop->next.reset();  // break the cycle so the object is freed
}

TEST(TextToInt32, AcceptsSignedDecimalAndRejectsTheRest) {
  struct Case {
    const char* text;
    int expected_error;  // 0: parses
    int32_t value;
  };
  // Well-formed numbers out of range give 6, malformed text gives 13: 2147483648 is one past the
  // maximum, while " 12" fails for its leading space.
  const Case cases[] = {
      {"1055", 0, 1055},
      {"-1", 0, -1},
      {"+7", 0, 7},
      {"2147483647", 0, std::numeric_limits<int32_t>::max()},
      {"-2147483648", 0, std::numeric_limits<int32_t>::min()},
      {"0005", 0, 5},
      {"2147483648", 6, 0},
      {"-2147483649", 6, 0},
      {"99999999999999999999", 6, 0},
      {"", 13, 0},
      {"-", 13, 0},
      {"12a", 13, 0},
      {" 12", 13, 0},
      {"1.5", 13, 0},
      {"abc", 13, 0},
  };
  for (const auto& c : cases) {
    try {
      int32_t v = TextToInt32(c.text);
      // Fails when a text parses that should have been refused; the catch block covers the
      // opposite case, where a thrown number meets an expected 0.
      EXPECT_EQ(c.expected_error, 0) << c.text;
      EXPECT_EQ(v, c.value) << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), c.expected_error) << c.text;
    }
  }
}

TEST(VariantToInt16, CoercesLikeAnAutomationArgument) {
  EXPECT_EQ(VariantToInt16(Variant(int32_t{12})), 12);
  // Halves round to the even neighbour, so 2.5 gives 2 but 3.5 gives 4.
  EXPECT_EQ(VariantToInt16(Variant(2.5)), 2);
  EXPECT_EQ(VariantToInt16(Variant(3.5)), 4);
  EXPECT_EQ(VariantToInt16(Variant("42")), 42);
  EXPECT_THROW(VariantToInt16(Variant(int32_t{40000})), Error);
  EXPECT_THROW(VariantToInt16(Variant(TextArray())), Error);
}

TEST(TextArray, KeepsItsOwnBoundsPerDimension) {
  // Each pair is an inclusive lower and upper bound, making 3 by 2 cells here.
  TextArray a({{0, 2}, {3, 4}});
  EXPECT_EQ(a.Dimensions(), 2u);
  EXPECT_EQ(a.LowerBound(1), 0);
  EXPECT_EQ(a.UpperBound(2), 4);
  a.At(0, 3) = std::string("x");
  a.At(2, 4) = std::string("y");
  EXPECT_EQ(a.At(0, 3), "x");
  EXPECT_EQ(a.At(2, 4), "y");
  EXPECT_THROW(a.At(3, 3), Error);
  // Index 2 would suit the first dimension but lies below the second one's lower bound of 3.
  EXPECT_THROW(a.At(1, 2), Error);
  EXPECT_THROW(a.LowerBound(3), Error);
  a.SetFixed(true);
  EXPECT_THROW(a.Redim({{1, 2}, {1, 1}}), Error);
}

TEST(TextArray, ExtremeBoundsWorkAndHugeArraysAreRefused) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  TextArray edge({{kMin, kMin + 1}, {kMax - 1, kMax}});
  edge.At(kMin + 1, kMax) = "corner";
  EXPECT_EQ(edge.At(kMin + 1, kMax), "corner");
  EXPECT_THROW(edge.At(kMin + 2, kMax), Error);
  try {
    // 2^32 indexes times 2 is 2^33 cells, a product that would wrap to 0 in 32 bits.
    TextArray huge({{kMin, kMax}, {1, 2}});
    ADD_FAILURE() << "a 2^33-cell array was made";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 7);
    EXPECT_EQ(e.Description(), "Out of memory");
  }
}

}  // namespace
}  // namespace zorvanetic
