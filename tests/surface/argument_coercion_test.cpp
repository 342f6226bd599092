// Verify that Invoke converts a Boolean argument the way a late-bound call does: any non-zero
// number is True, zero is False, and a value with no truth value fails with 13.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/surface/runtime/dual_interface.h"

namespace zorvanetic::testing {
namespace {

struct BooleanCase {
  const char* name;
  Variant value;
  std::optional<bool> expected;  // nullopt: fails with 13
};

TEST(ArgumentCoercion, BooleanFollowsTheTruthOfTheNumber) {
  // The numeric rows show that truth is decided without rounding or narrowing: 0.4 is True
  // although it would round to 0, and 3e9 is True although it does not fit 32 bits. Text must be a
  // truth word or a number as a whole, so " -1 " passes with its blanks but "1 maybe" fails. Empty
  // gives False, whereas Null fails.
  const BooleanCase cases[] = {
      {"True", Variant(true), true},
      {"False", Variant(false), false},
      {"Empty", Variant(), false},
      {"Int16Zero", Variant(int16_t{0}), false},
      {"Int16One", Variant(int16_t{1}), true},
      {"Int32Negative", Variant(int32_t{-7}), true},
      {"DoubleZero", Variant(0.0), false},
      {"DoubleBelowOneHalf", Variant(0.4), true},
      {"DoubleOneHalf", Variant(0.5), true},
      {"DoubleBeyondInt32", Variant(3e9), true},
      {"DateNonZero", Variant(DateValue{1.5}), true},
      {"DateZero", Variant(DateValue{0}), false},
      {"TextTrue", Variant("true"), true},
      {"TextFalse", Variant("FALSE"), false},
      {"TextZero", Variant("0"), false},
      {"TextFraction", Variant("0.4"), true},
      {"TextLargeNumber", Variant("1e300"), true},
      {"TextNoNumber", Variant("maybe"), std::nullopt},
      {"TextWithBlanks", Variant(" -1 "), true},
      {"TextSigned", Variant("+0"), false},
      {"TextNumberThenWords", Variant("1 maybe"), std::nullopt},
      {"TextZeroThenWords", Variant("0abc"), std::nullopt},
      {"TextEmpty", Variant(""), std::nullopt},
      {"Null", Variant::Null(), std::nullopt},
  };
  for (const BooleanCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.expected) {
      try {
        surface::CoerceArgument(c.value, surface::ValueType::kBoolean);
        // Reached only when nothing was thrown; without it a value accepted by mistake would pass
        // unnoticed.
        ADD_FAILURE() << "no failure";
      } catch (const Error& e) {
        EXPECT_EQ(e.Number(), 13);
      }
      continue;
    }
    Variant converted;
    // The variable is declared outside the macro so that the result outlives the checked
    // statement. An exception here ends the whole test, so the rows after it do not run.
    ASSERT_NO_THROW(converted = surface::CoerceArgument(c.value, surface::ValueType::kBoolean));
    EXPECT_EQ(converted, Variant(*c.expected));
  }
}

}  // namespace
}  // namespace zorvanetic::testing
