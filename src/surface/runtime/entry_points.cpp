/*
 * Provides the C functions through which a loader reaches this library. They hand out class
 * objects, tell whether the library is idle, and register or unregister it. Results cross the
 * boundary as plain int32_t codes converted from Status.
 */
#include "zorvanetic/surface/runtime/entry_points.h"

#include "surface/runtime/class_objects.h"
#include "surface/runtime/module.h"
#include "surface/runtime/registration.h"
#include "zorvanetic/surface/runtime/status.h"

using zorvanetic::surface::Guid;
using zorvanetic::surface::Status;

namespace {
int32_t Code(Status status) { return static_cast<int32_t>(status); }
}  // namespace

extern "C" {

int32_t DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  if (clsid == nullptr || iid == nullptr || out == nullptr) return Code(Status::kInvalidArgument);
  *out = nullptr;
  zorvanetic::surface::ClassFactory* factory = zorvanetic::surface::NewClassObject(*clsid);
  if (factory == nullptr) return Code(Status::kClassNotAvailable);
  Status status = factory->QueryInterface(*iid, out);
  // On success *out keeps the class object alive through its own reference; on failure this
  // release frees it.
  factory->Release();
  return Code(status);
}

int32_t DllCanUnloadNow(void) {
  namespace module = zorvanetic::surface::module;
  // Both counts must be zero, because a lock keeps the library loaded even when no object exists.
  bool idle = module::LiveObjects() == 0 && module::Locks() == 0;
  return Code(idle ? Status::kOk : Status::kFalse);
}

int32_t DllRegisterServer(void) { return Code(zorvanetic::surface::RegisterLibrary()); }

int32_t DllUnregisterServer(void) { return Code(zorvanetic::surface::UnregisterLibrary()); }

}  // extern "C"
