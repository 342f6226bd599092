// Verify that a separate project builds and runs the worked call against Zorvanetic: installed and
// found with find_package or with pkg-config, or built from the source tree with add_subdirectory,
// which then builds the library only and installs it only when asked; that an install under another
// library directory works; and that a static library, installed, is found both ways and linked into
// the program whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "package/package_fixture.h"

namespace zorvanetic::testing {
namespace {

// Builds the example project against the library in each way a user can obtain it and compares the
// program's whole output with this text, newline included. Each test works in its own scratch
// directory, where the library is installed first or compiled as part of the example, and the
// example is then configured, built and run. InstalledLibraries shows what an install left under
// its prefix. Later steps use the files of earlier ones, so a failed install or library build ends
// the test at once.
constexpr char kWorkedAnswer[] = "OK 12.50\n";

// Every libzorvanetic file installed under `prefix`, in any library directory.
std::vector<std::string> InstalledLibraries(const std::string& prefix) {
  // A prefix that does not exist gives an empty list, because the error code takes the place of an
  // exception when the directory is opened.
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix, ignored)) {
    // The final dot admits libzorvanetic.so, libzorvanetic.so.5 and libzorvanetic.a, but not a
    // library whose name merely begins the same way.
    if (entry.path().filename().string().starts_with("libzorvanetic.")) {
      found.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified; sorting makes the comparison and the use of front()
  // repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(Consumer, FindPackageBuildsAndRunsTheWorkedCall) {
  ScratchDir scratch;
  ASSERT_NO_FATAL_FAILURE(InstallBuildTree(scratch / "prefix"));
  ProcessResult run =
      BuildAndRunExample(scratch / "build", {}, {"-DCMAKE_PREFIX_PATH=" + (scratch / "prefix")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kWorkedAnswer);
}

TEST(Consumer, PkgConfigBuildsAndRunsTheWorkedCall) {
  ScratchDir scratch;
  ASSERT_NO_FATAL_FAILURE(InstallBuildTree(scratch / "prefix"));
  // PKG_CONFIG_LIBDIR replaces pkg-config's default search path instead of adding to it, so a copy
  // installed on the system cannot be picked up by mistake.
  ProcessResult run = BuildAndRunExample(
      scratch / "build",
      {"PKG_CONFIG_LIBDIR=" + (scratch / "prefix/" ZV_INSTALL_LIBDIR "/pkgconfig")},
      {"-DZORVANETIC_EXAMPLE_PKG_CONFIG=ON"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kWorkedAnswer);
}

TEST(Consumer, AddSubdirectoryBuildsTheLibraryAndNoTestsToolsOrBenchmarks) {
  ScratchDir scratch;
  ProcessResult run =
      BuildAndRunExample(scratch / "build", {}, {"-DZORVANETIC_SOURCE_DIR=" ZV_SOURCE_DIR});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kWorkedAnswer);
  EXPECT_TRUE(FileExists(scratch / "build/zorvanetic/libzorvanetic.so"));
  // The library found just above shows that build/zorvanetic is the right place to look; without
  // that, a wrong path would let these absence checks pass.
  for (const char* built : {"zorvanetic/bin", "zorvanetic/bench", "zorvanetic/surface_tests",
                            "zorvanetic/zorvanetic.pc"}) {
    EXPECT_FALSE(FileExists(scratch / (std::string("build/") + built))) << built;
  }
  // Installing the project installs its program only.
  ProcessResult install = Cmake({"--install", scratch / "build", "--prefix", scratch / "prefix"});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  EXPECT_TRUE(FileExists(scratch / "prefix/bin/worked_call"));
  // An absent prefix would give an empty list too, so the check for the program comes first and
  // shows that the install did take place.
  EXPECT_EQ(InstalledLibraries(scratch / "prefix"), std::vector<std::string>{});
}

TEST(Consumer, AddSubdirectoryWithInstallOnInstallsTheLibraryBesideTheProgram) {
  ScratchDir scratch;
  ProcessResult run = BuildAndRunExample(
      scratch / "build", {}, {"-DZORVANETIC_SOURCE_DIR=" ZV_SOURCE_DIR, "-DZORVANETIC_INSTALL=ON"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ProcessResult install = Cmake({"--install", scratch / "build", "--prefix", scratch / "prefix"});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  // The library directory varies between systems, so it is read from the files found. The list
  // must not be empty, because front() is undefined on an empty vector.
  std::vector<std::string> libraries = InstalledLibraries(scratch / "prefix");
  ASSERT_FALSE(libraries.empty());
  EXPECT_TRUE(FileExists(scratch / "prefix/include/zorvanetic/version.h"));
  // The installed program runs with the installed library and nothing from the build tree.
  std::string libdir = std::filesystem::path(libraries.front()).parent_path().string();
  run = RunWith({"LD_LIBRARY_PATH=" + libdir}, scratch / "prefix/bin/worked_call", {});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kWorkedAnswer);
}

// A library directory of two levels, as Debian's multiarch one: the tools must find the library
// there, and the package files must point into it.
TEST(Consumer, InstallUnderAnotherLibraryDirectoryRunsItsToolsAndBuildsTheExample) {
  ScratchDir scratch;
  const std::string libdir = "lib/x86_64-linux-gnu";
  std::vector<std::string> configure = {"-S",
                                        ZV_SOURCE_DIR,
                                        "-B",
                                        scratch / "zorvanetic",
                                        "-DCMAKE_INSTALL_LIBDIR=" + libdir,
                                        "-DZORVANETIC_TESTS=OFF",
                                        "-DZORVANETIC_BENCH=OFF",
                                        "-DZORVANETIC_PYTHON=OFF"};
  for (const std::string& s : ConsumerSettings()) configure.push_back(s);
  // Configure, build and install each need the result of the step before, so a failure stops here
  // with that step's own output instead of surfacing later as a missing file.
  ProcessResult step = Cmake(configure);
  ASSERT_EQ(step.exit_code, 0) << step.out << step.err;
  step = CmakeBuild(scratch / "zorvanetic");
  ASSERT_EQ(step.exit_code, 0) << step.out << step.err;
  step = Cmake({"--install", scratch / "zorvanetic", "--prefix", scratch / "prefix"});
  ASSERT_EQ(step.exit_code, 0) << step.out << step.err;

  // Both places are checked: the library has to be in lib/x86_64-linux-gnu and must not also be in
  // plain lib, where a tool could find it by the wrong path.
  ASSERT_TRUE(FileExists(scratch / ("prefix/" + libdir + "/libzorvanetic.so.5")));
  EXPECT_FALSE(FileExists(scratch / "prefix/lib/libzorvanetic.so.5"));
  // With LD_LIBRARY_PATH unset, the tool cannot lean on the test's environment to find the
  // library, so its start depends on the path built into it.
  ProcessResult version =
      RunWith({"--unset=LD_LIBRARY_PATH"}, scratch / "prefix/bin/zorvanetic-call", {"--version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, "zorvanetic-call " ZV_VERSION_TEXT "\n");

  // The package file moves with the library directory, so the search path is built from the same
  // libdir.
  ProcessResult run = BuildAndRunExample(
      scratch / "example", {"PKG_CONFIG_LIBDIR=" + (scratch / ("prefix/" + libdir + "/pkgconfig"))},
      {"-DZORVANETIC_EXAMPLE_PKG_CONFIG=ON"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kWorkedAnswer);
}

TEST(Consumer, StaticLibraryBuildsAndRunsTheWorkedCallByFindPackageAndPkgConfig) {
  ScratchDir scratch;
  // Only the static library is wanted, so the tools and the Python part are left out of the build.
  std::vector<std::string> configure = {"-S",
                                        ZV_SOURCE_DIR,
                                        "-B",
                                        scratch / "zorvanetic",
                                        "-DBUILD_SHARED_LIBS=OFF",
                                        "-DZORVANETIC_TOOLS=OFF",
                                        "-DZORVANETIC_PYTHON=OFF"};
  for (const std::string& s : ConsumerSettings()) configure.push_back(s);
  ProcessResult step = Cmake(configure);
  ASSERT_EQ(step.exit_code, 0) << step.out << step.err;
  step = CmakeBuild(scratch / "zorvanetic");
  ASSERT_EQ(step.exit_code, 0) << step.out << step.err;
  step = Cmake({"--install", scratch / "zorvanetic", "--prefix", scratch / "prefix"});
  ASSERT_EQ(step.exit_code, 0) << step.out << step.err;
  const std::string libdir = scratch / ("prefix/" ZV_INSTALL_LIBDIR);
  ASSERT_TRUE(FileExists(libdir + "/libzorvanetic.a"));
  // Given both kinds, the linker prefers the shared library for -lzorvanetic, and the builds below
  // would then prove nothing about the static one.
  EXPECT_FALSE(FileExists(libdir + "/libzorvanetic.so"));

  ProcessResult run =
      BuildAndRunExample(scratch / "cmake", {}, {"-DCMAKE_PREFIX_PATH=" + (scratch / "prefix")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kWorkedAnswer);

  // pkg-config --static names what the library itself links.
  std::string sanitize = ZV_SANITIZE ? " -fsanitize=address,undefined" : "";
  // The words after the script text become $0, $1 and $2: the compiler, the program to write and
  // the source. The pkg-config output is left unquoted so that the shell splits it into separate
  // flags, and it follows the source because a linker takes from an archive only what earlier
  // inputs still need.
  ProcessResult build = RunWith(
      {"PKG_CONFIG_LIBDIR=" + libdir + "/pkgconfig"}, "/bin/sh",
      {"-c",
       "\"$0\" -std=c++20" + sanitize +
           " -o \"$1\" \"$2\" $(pkg-config --static --cflags --libs zorvanetic)",
       ZV_CXX_COMPILER, scratch / "worked_call", ZV_SOURCE_DIR "/examples/worked_call.cpp"});
  ASSERT_EQ(build.exit_code, 0) << build.out << build.err;
  // No library path is passed, since the library's code is now part of the program itself.
  run = RunProcess(scratch / "worked_call", {});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kWorkedAnswer);
}

}  // namespace
}  // namespace zorvanetic::testing
