// Verify that `cmake --install` lays out a tree that works wherever it is put: the library with
// its headers, CMake package and pkg-config file, and the tools with their man pages, which start
// without any library path set because they find the library relative to themselves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "package/package_fixture.h"

namespace zorvanetic::testing {
namespace {

// The fixture installs the build into a scratch directory of its own for each test, and the tests
// then look at that tree from outside, as files on disk or through child processes. The ZV_ macros
// are string literals pasted into paths and expected text at compile time, so the expectations
// follow the configured layout and version.
const char* const kTools[] = {"zorvanetic-call", "zorvanetic-serve", "zorvanetic-typelib",
                              "zorvanetic-bench"};

// A file that cannot be opened yields an empty string, so a missing page or header shows up as a
// failed search in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override { InstallBuildTree(prefix_.path()); }
  // Plain joining with a slash: `relative` is always put below the prefix, even if it starts with
  // a slash itself.
  std::string Path(const std::string& relative) const { return prefix_ / relative; }

  ScratchDir prefix_;
};

TEST_F(InstalledTree, HoldsTheLibraryHeadersPackageFilesToolsAndManPages) {
  for (const char* file :
       {ZV_INSTALL_LIBDIR "/libzorvanetic.so", ZV_INSTALL_LIBDIR "/libzorvanetic.so.5",
        ZV_INSTALL_LIBDIR "/libzorvanetic.so." ZV_VERSION_TEXT,
        ZV_INSTALL_INCLUDEDIR "/zorvanetic/version.h",
        ZV_INSTALL_INCLUDEDIR "/zorvanetic/client/rpc_client_su.h",
        ZV_INSTALL_INCLUDEDIR "/zorvanetic/server/rpc_server_mu.h",
        ZV_INSTALL_INCLUDEDIR "/zorvanetic/surface/runtime/entry_points.h",
        ZV_INSTALL_LIBDIR "/cmake/Zorvanetic/ZorvaneticConfig.cmake",
        ZV_INSTALL_LIBDIR "/cmake/Zorvanetic/ZorvaneticConfigVersion.cmake",
        ZV_INSTALL_LIBDIR "/cmake/Zorvanetic/ZorvaneticTargets.cmake",
        ZV_INSTALL_LIBDIR "/pkgconfig/zorvanetic.pc"}) {
    EXPECT_TRUE(FileExists(Path(file))) << file;
  }
  // The copy into std::string is needed: the joined literals below are char arrays, and + cannot
  // append a const char* to them.
  for (const std::string tool : kTools) {
    EXPECT_TRUE(FileExists(Path(ZV_INSTALL_BINDIR "/" + tool))) << tool;
    const std::string page = ReadFile(Path(ZV_INSTALL_MANDIR "/man1/" + tool + ".1"));
    EXPECT_NE(page.find(".SH NAME"), std::string::npos) << tool;
    EXPECT_NE(page.find(ZV_VERSION_TEXT), std::string::npos) << tool;
  }
}

TEST_F(InstalledTree, VersionHeaderCarriesTheProjectVersion) {
  const std::string header = ReadFile(Path(ZV_INSTALL_INCLUDEDIR "/zorvanetic/version.h"));
  EXPECT_NE(header.find("#define ZORVANETIC_VERSION_TEXT \"" ZV_VERSION_TEXT "\""),
            std::string::npos)
      << header;
  // The major number is written out here, as in the libzorvanetic.so.5 name above, so a new major
  // version means editing both.
  EXPECT_NE(header.find("#define ZORVANETIC_VERSION_MAJOR 5"), std::string::npos) << header;
}

TEST_F(InstalledTree, ToolsStartWithoutALibraryPathAndTellTheirVersion) {
  for (const std::string tool : kTools) {
    // An inherited LD_LIBRARY_PATH could let a tool start even when it cannot find the library by
    // itself.
    ProcessResult r =
        RunWith({"--unset=LD_LIBRARY_PATH"}, Path(ZV_INSTALL_BINDIR "/" + tool), {"--version"});
    EXPECT_EQ(r.exit_code, 0) << tool << ": " << r.err;
    EXPECT_EQ(r.out, tool + " " ZV_VERSION_TEXT "\n");
  }
}

TEST_F(InstalledTree, PkgConfigNamesTheInstalledDirectories) {
  // PKG_CONFIG_LIBDIR replaces the default search directories, so a copy installed there cannot
  // answer instead.
  const std::vector<std::string> environment = {"PKG_CONFIG_LIBDIR=" +
                                                Path(ZV_INSTALL_LIBDIR "/pkgconfig")};
  ProcessResult version =
      RunWith(environment, "/usr/bin/pkg-config", {"--modversion", "zorvanetic"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, ZV_VERSION_TEXT "\n");
  ProcessResult flags =
      RunWith(environment, "/usr/bin/pkg-config", {"--cflags", "--libs", "zorvanetic"});
  ASSERT_EQ(flags.exit_code, 0) << flags.err;
  std::istringstream words(flags.out);
  std::vector<std::string> seen;
  for (std::string word; words >> word;) {
    seen.push_back(word);
    // Dropping the two-character option leaves the directory: -I/tmp/x/include is checked as
    // /tmp/x/include.
    if (word.starts_with("-I") || word.starts_with("-L")) {
      EXPECT_TRUE(FileExists(word.substr(2))) << flags.out;
    }
  }
  // Nothing may follow the library itself, so a further -l after it fails here.
  EXPECT_EQ(seen.back(), "-lzorvanetic") << flags.out;
}

}  // namespace
}  // namespace zorvanetic::testing
