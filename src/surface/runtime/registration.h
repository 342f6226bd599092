#pragma once

#include <string>

#include "surface/runtime/registry.h"
#include "zorvanetic/surface/runtime/status.h"

namespace zorvanetic::surface {

// The real path of the library file this code is in.
std::string ThisLibraryPath();

// Adds the library's records to `contents` (replacing earlier ones of its own),
// naming `library_path` as the in-process server.
void AddLibraryRecords(RegistryContents& contents, const std::string& library_path);
// Removes exactly the records AddLibraryRecords writes.
void RemoveLibraryRecords(RegistryContents& contents);

// What DllRegisterServer / DllUnregisterServer do, on Registry::DefaultPath().
Status RegisterLibrary();
Status UnregisterLibrary();

}  // namespace zorvanetic::surface
