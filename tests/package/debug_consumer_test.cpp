// Verify that a program built with the standard library's debug mode (-D_GLIBCXX_DEBUG, whose
// containers have another layout) runs the worked call against the installed library: no
// public class lays out a standard container or reads one inline.
#include <gtest/gtest.h>

#include <string>

#include "package/package_fixture.h"

namespace zorvanetic::testing {
namespace {

TEST(DebugModeConsumer, RunsTheWorkedCallAgainstTheInstalledLibrary) {
  ScratchDir scratch;
  ASSERT_NO_FATAL_FAILURE(InstallBuildTree(scratch / "prefix"));
  // The sanitizer build's consumer settings name flags of their own; debug mode joins them.
  std::string flags = "-D_GLIBCXX_DEBUG";
  if (ZV_SANITIZE) flags += " -fsanitize=address,undefined";
  ProcessResult run = BuildAndRunExample(
      scratch / "build", {},
      {"-DCMAKE_PREFIX_PATH=" + (scratch / "prefix"), "-DCMAKE_CXX_FLAGS=" + flags});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "OK 12.50\n");
}

}  // namespace
}  // namespace zorvanetic::testing
