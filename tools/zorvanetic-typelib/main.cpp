// zorvanetic-typelib: prints the type library (--idl, the default, or --json), or
// registers / unregisters a library file through its entry points.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "zorvanetic/surface/runtime/entry_points.h"
#include "zorvanetic/surface/typelib/type_library_text.h"

namespace {

constexpr char kUsage[] =
    "usage: zorvanetic-typelib [--idl | --json]\n"
    "       zorvanetic-typelib --register LIBRARY | --unregister LIBRARY\n";

constexpr char kDescription[] = "Prints the Zorvanetic type library, or registers a library file.";

constexpr char kFooter[] =
    "The registry file is $ZORVANETIC_REGISTRY, else $XDG_DATA_HOME/zorvanetic/registry,\n"
    "else ~/.local/share/zorvanetic/registry.\n";

// A LIBRARY argument names a file: one without a slash is taken in the current
// folder, never searched for along the library path.
std::string LibraryPath(const std::string& argument) {
  // "libzorvanetic.so" becomes "./libzorvanetic.so", while "lib/x.so" and "/opt/x.so" stay as
  // given. The slash is what makes dlopen skip its search.
  std::string path = argument;
  if (path.find('/') == std::string::npos) path = "./" + path;
  return path;
}

// Loads the library, looks up `symbol` and calls it. The result is the tool's exit code: 1 when
// any of the three steps fails, with the reason on standard error, otherwise 0.
int CallEntryPoint(const std::string& argument, const char* symbol) {
  const std::string path = LibraryPath(argument);
  const char* library = path.c_str();
  // RTLD_NOW resolves the library's functions at load time, so a missing one is reported here
  // instead of ending the process in the middle of the entry point.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "zorvanetic-typelib: cannot load %s: %s\n", library, dlerror());
    return 1;
  }
  // Both entry points are called through this one type, so registering and unregistering must keep
  // the same signature.
  auto entry = reinterpret_cast<zorvanetic::surface::DllRegisterServerFn>(dlsym(handle, symbol));
  if (entry == nullptr) {
    std::fprintf(stderr, "zorvanetic-typelib: %s has no entry point %s\n", library, symbol);
    return 1;
  }
  int32_t status = entry();
  // Only negative values are failures; a status of 1, for example, counts as success.
  if (status < 0) {
    std::fprintf(stderr, "zorvanetic-typelib: %s failed with status %d\n", symbol, status);
    return 1;
  }
  std::printf("%s: %s succeeded\n", library, symbol);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool idl = false, json = false;
  std::string register_library, unregister_library;
  zorvanetic::tools::CommandLine line("zorvanetic-typelib", kUsage, kDescription, kFooter);
  line.AddExitStatus(0, "done");
  line.AddExitStatus(1, "the library could not be loaded or its entry point failed");
  line.AddExitStatus(2, "usage error");
  line.AddExample("zorvanetic-typelib --json", "prints the type library as one JSON document");
  line.AddExample("zorvanetic-typelib --register /usr/lib/x86_64-linux-gnu/libzorvanetic.so.5",
                  "records the library's classes in the registry");
  std::vector<CLI::Option*> actions = {
      line.AddFlag("--idl", idl,
                   "the type library as IDL text (the default): classes,\n"
                   "interfaces and every member with its dispatch id"),
      line.AddFlag("--json", json, "the same as one JSON document"),
      line.App()
          .add_option("--register", register_library,
                      "load LIBRARY (a path to libzorvanetic.so) and call its\n"
                      "DllRegisterServer: records its classes in the registry")
          ->type_name("LIBRARY"),
      line.App()
          .add_option("--unregister", unregister_library,
                      "load LIBRARY and call its DllUnregisterServer")
          ->type_name("LIBRARY"),
  };
  for (CLI::Option* action : actions) {
    for (CLI::Option* other : actions) {
      if (other != action) action->excludes(other);
    }
  }
  if (std::optional<int> status = line.Parse(argc, argv)) return *status;
  // "--register=" names no library.
  if ((*actions[2] && register_library.empty()) || (*actions[3] && unregister_library.empty())) {
    return line.UsageError(std::string(*actions[2] ? "--register" : "--unregister") +
                           " needs the path of a LIBRARY");
  }

  if (json) {
    std::fputs(zorvanetic::surface::TypeLibraryJson().c_str(), stdout);
    return 0;
  }
  if (*actions[2]) return CallEntryPoint(register_library, "DllRegisterServer");
  if (*actions[3]) return CallEntryPoint(unregister_library, "DllUnregisterServer");
  std::fputs(zorvanetic::surface::TypeLibraryIdl().c_str(), stdout);
  return 0;
}
