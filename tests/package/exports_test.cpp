// Verify that the library file exports the four entry points and the public C++ API only: no
// private implementation types, no instantiations of the standard library or Asio, and no GNU
// unique symbols (which would keep the file mapped after dlclose).
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace zorvanetic::testing {
namespace {

struct Symbol {
  char type;
  std::string name;       // as in the file
  std::string demangled;  // the C++ name, or `name` for a C symbol
};

std::string Demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 ? std::string(text.get()) : name;
}

std::vector<Symbol> ExportedSymbols() {
  ProcessResult nm = RunProcess("/usr/bin/nm", {"-D", "--defined-only", ZV_LIBRARY_PATH});
  EXPECT_EQ(nm.exit_code, 0) << nm.err;
  std::vector<Symbol> symbols;
  std::istringstream lines(nm.out);
  for (std::string address, type, name; lines >> address >> type >> name;) {
    symbols.push_back({type[0], name, Demangle(name)});
  }
  return symbols;
}

// A symbol of the public API: in namespace zorvanetic, or the vtable or type information of
// one of its classes, and not a member of a private implementation type.
bool PublicCxx(const std::string& demangled) {
  for (const char* prefix : {"zorvanetic::", "vtable for zorvanetic::", "typeinfo for zorvanetic::",
                             "typeinfo name for zorvanetic::"}) {
    if (demangled.starts_with(prefix)) {
      return demangled.find("::Impl::") == std::string::npos &&
             demangled.find("(anonymous namespace)") == std::string::npos;
    }
  }
  return false;
}

TEST(Exports, OnlyTheEntryPointsAndThePublicApi) {
  const std::set<std::string> entry_points = {"DllCanUnloadNow", "DllGetClassObject",
                                              "DllRegisterServer", "DllUnregisterServer"};
  std::set<std::string> found_entry_points;
  std::vector<std::string> outside;
  const std::vector<Symbol> symbols = ExportedSymbols();
  for (const Symbol& symbol : symbols) {
    if (entry_points.contains(symbol.name)) {
      found_entry_points.insert(symbol.name);
    } else if (!PublicCxx(symbol.demangled)) {
      outside.push_back(symbol.demangled);
    }
  }
  EXPECT_EQ(found_entry_points, entry_points);
  EXPECT_TRUE(outside.empty()) << outside.size() << " symbols outside the public API, first "
                               << outside.front();
  EXPECT_GT(symbols.size(), entry_points.size());
}

TEST(Exports, NoGnuUniqueSymbols) {
  for (const Symbol& symbol : ExportedSymbols()) {
    EXPECT_NE(symbol.type, 'u') << symbol.demangled;
  }
}

TEST(Exports, TheControlsAndTheirTypeInformationAreThere) {
  std::set<std::string> names;
  for (const Symbol& symbol : ExportedSymbols()) names.insert(symbol.demangled);
  for (const char* name :
       {"zorvanetic::RpcClientSU::CallFunction(std::optional<std::__cxx11::basic_string<char, "
        "std::char_traits<char>, std::allocator<char> > >, std::optional<std::__cxx11::basic_"
        "string<char, std::char_traits<char>, std::allocator<char> > >, std::optional<bool>)",
        "zorvanetic::RpcServerMU::WaitRequest()", "typeinfo for zorvanetic::Error",
        "vtable for zorvanetic::RpcClientSU", "zorvanetic::platform::EventLoop::Run()"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
}

// The helpers the controls are built from stay inside the library.
TEST(Exports, NoInternalHelpers) {
  for (const Symbol& symbol : ExportedSymbols()) {
    for (const char* internal :
         {"zorvanetic::EndOfMessageDetector::", "zorvanetic::ParseMessage(",
          "zorvanetic::platform::IndexAllocator::", "zorvanetic::RpcClientSU::Impl"}) {
      EXPECT_FALSE(symbol.demangled.starts_with(internal)) << symbol.demangled;
    }
  }
}

}  // namespace
}  // namespace zorvanetic::testing
