#pragma once

#include <vector>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/surface/runtime/dual_interface.h"

namespace zorvanetic::surface {

// One call of a member after its arguments were checked and converted to their
// declared types: args[i] holds argument i (present[i] false for an omitted
// optional one); the member writes by-reference arguments back into args and its
// value into result.
struct SlotCall {
  std::vector<Variant> args;
  std::vector<bool> present;
  Variant result;
};

}  // namespace zorvanetic::surface
