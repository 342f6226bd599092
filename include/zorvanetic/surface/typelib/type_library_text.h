#pragma once

#include <string>

#include "zorvanetic/export.h"

namespace zorvanetic::surface {

// The type library as interface-definition text, one member a line in slot order.
ZORVANETIC_API std::string TypeLibraryIdl();
// The type library as JSON: library, classes, interfaces with their members.
ZORVANETIC_API std::string TypeLibraryJson();

}  // namespace zorvanetic::surface
