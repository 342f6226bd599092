#pragma once

#include <cstdint>

#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/guid.h"

// The four entry points of the library file, found by name with dlsym. Each
// returns a zorvanetic::surface::Status as int32_t.
extern "C" {

// The class object (ClassFactory) of RpcClientSU, RpcServerMU or RPCDataClass,
// interface `iid`; kClassNotAvailable for any other class id.
ZORVANETIC_API int32_t DllGetClassObject(const zorvanetic::surface::Guid* clsid,
                                         const zorvanetic::surface::Guid* iid, void** out);
// kOk when no object of the library and no lock on a class object remains, else kFalse.
ZORVANETIC_API int32_t DllCanUnloadNow(void);
// Writes or removes the library's records in the registry file.
ZORVANETIC_API int32_t DllRegisterServer(void);
ZORVANETIC_API int32_t DllUnregisterServer(void);
}

namespace zorvanetic::surface {

using DllGetClassObjectFn = int32_t (*)(const Guid*, const Guid*, void**);
using DllCanUnloadNowFn = int32_t (*)();
using DllRegisterServerFn = int32_t (*)();
using DllUnregisterServerFn = int32_t (*)();

}  // namespace zorvanetic::surface
