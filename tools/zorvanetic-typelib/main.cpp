// zorvanetic-typelib: prints the type library (--idl, the default, or --json), or
// registers / unregisters a library file through its entry points.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/version_line.h"
#include "zorvanetic/surface/runtime/entry_points.h"
#include "zorvanetic/surface/typelib/type_library_text.h"

namespace {

constexpr const char* kUsage =
    "usage: zorvanetic-typelib [--idl | --json]\n"
    "       zorvanetic-typelib --register LIBRARY | --unregister LIBRARY\n";

constexpr const char* kHelp =
    "\n"
    "Prints the Zorvanetic type library, or registers a library file.\n"
    "\n"
    "  --idl                  the type library as IDL text (the default): classes,\n"
    "                         interfaces and every member with its dispatch id\n"
    "  --json                 the same as one JSON document\n"
    "  --register LIBRARY     load LIBRARY (a path to libzorvanetic.so) and call its\n"
    "                         DllRegisterServer: records its classes in the registry\n"
    "  --unregister LIBRARY   load LIBRARY and call its DllUnregisterServer\n"
    "  --help                 show this help\n"
    "  --version              show the version\n"
    "\n"
    "The registry file is $ZORVANETIC_REGISTRY, else $XDG_DATA_HOME/zorvanetic/registry,\n"
    "else ~/.local/share/zorvanetic/registry.\n"
    "Exit codes: 0 done, 1 the library could not be loaded or its entry point failed,\n"
    "2 usage error.\n";

// A LIBRARY argument names a file: one without a slash is taken in the current
// folder, never searched for along the library path.
std::string LibraryPath(const char* argument) {
  std::string path = argument;
  if (path.find('/') == std::string::npos) path = "./" + path;
  return path;
}

int CallEntryPoint(const char* argument, const char* symbol) {
  const std::string path = LibraryPath(argument);
  const char* library = path.c_str();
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
  if (argc == 2 && option == "--help") {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && option == "--version") {
    std::fputs(zorvanetic::tools::VersionLine("zorvanetic-typelib").c_str(), stdout);
    return 0;
  }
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
