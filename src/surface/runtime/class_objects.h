#pragma once

#include "zorvanetic/surface/runtime/class_factory.h"
#include "zorvanetic/surface/runtime/guid.h"

namespace zorvanetic::surface {

// A new class object for a creatable class (counted reference), or nullptr.
ClassFactory* NewClassObject(const Guid& clsid);

}  // namespace zorvanetic::surface
