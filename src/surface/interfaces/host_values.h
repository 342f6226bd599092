#pragma once

#include <memory>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/collection/obj_element.h"
#include "zorvanetic/collection/obj_enumerator.h"

namespace zorvanetic::surface {

// A value on its way to a host: native library objects become their dispatch face.
Variant HostValue(const Variant& value);
Variant HostValue(ObjElementRef element);
// The enumerator as an object whose base interface answers EnumVariant.
Variant HostValue(std::shared_ptr<ObjEnumerator> enumerator);

}  // namespace zorvanetic::surface
