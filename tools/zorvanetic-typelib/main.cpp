// zorvanetic-typelib: prints the type library (--idl, the default, or --json), or
// registers / unregisters a library file through its entry points.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zorvanetic/surface/entry_points.h"
#include "zorvanetic/surface/type_library_text.h"

namespace {

constexpr const char* kUsage =
    "usage: zorvanetic-typelib [--idl | --json]\n"
    "       zorvanetic-typelib --register LIBRARY | --unregister LIBRARY\n";

int CallEntryPoint(const char* library, const char* symbol) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "zorvanetic-typelib: cannot load %s: %s\n", library, dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<zorvanetic::surface::DllRegisterServerFn>(dlsym(handle, symbol));
  if (entry == nullptr) {
    std::fprintf(stderr, "zorvanetic-typelib: %s has no entry point %s\n", library, symbol);
    return 1;
  }
  int32_t status = entry();
  if (status < 0) {
    std::fprintf(stderr, "zorvanetic-typelib: %s failed with status %d\n", symbol, status);
    return 1;
  }
  std::printf("%s: %s succeeded\n", library, symbol);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string option = argc > 1 ? argv[1] : "--idl";
  if (argc <= 2 && option == "--idl") {
    std::fputs(zorvanetic::surface::TypeLibraryIdl().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && option == "--json") {
    std::fputs(zorvanetic::surface::TypeLibraryJson().c_str(), stdout);
    return 0;
  }
  if (argc == 3 && option == "--register") return CallEntryPoint(argv[2], "DllRegisterServer");
  if (argc == 3 && option == "--unregister") {
    return CallEntryPoint(argv[2], "DllUnregisterServer");
  }
  std::fputs(kUsage, stderr);
  return 2;
}
