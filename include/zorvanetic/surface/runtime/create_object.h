#pragma once

#include <string_view>

#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/guid.h"
#include "zorvanetic/surface/runtime/status.h"

namespace zorvanetic::surface {

// Creates an object by its programmatic identifier (e.g. "Zorvanetic.RPCDataClass"):
// finds the class in the registry, loads its in-process server file, gets the
// class object through the file's DllGetClassObject and creates an instance,
// handing out interface `iid`. kClassNotAvailable when the identifier is not
// registered or the file cannot be loaded.
ZORVANETIC_API Status CreateObject(std::string_view prog_id, const Guid& iid, void** out);

}  // namespace zorvanetic::surface
