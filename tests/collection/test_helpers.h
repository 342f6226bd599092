#pragma once

#include <gtest/gtest.h>

#include <string>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/variant.h"

namespace zorvanetic::collection_test {

// Runs `call` and checks that it fails with exactly `number` and `description`.
template <typename Call>
void ExpectError(Call&& call, int32_t number, const std::string& description) {
  try {
    call();
    ADD_FAILURE() << "no error, expected " << number;
  } catch (const Error& error) {
    EXPECT_EQ(error.Number(), number);
    EXPECT_EQ(error.Description(), description);
  }
}

inline constexpr const char* kInvalidCall = "Invalid procedure call or argument";
inline constexpr const char* kDuplicateKey =
    "This key is already associated with an element of this collection";
inline constexpr const char* kTypeMismatch = "Type mismatch";

// Equal plain values: the same kind and the same text form.
inline ::testing::AssertionResult SameValue(const Variant& actual, const Variant& expected) {
  if (actual.Kind() == expected.Kind() && TextForm(actual) == TextForm(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "got kind " << static_cast<int>(actual.Kind()) << " \"" << TextForm(actual)
         << "\", expected kind " << static_cast<int>(expected.Kind()) << " \"" << TextForm(expected)
         << "\"";
}

// An object with one property, to see whether a value is shared or copied.
struct Probe : Object {
  int property = 0;
};

}  // namespace zorvanetic::collection_test
