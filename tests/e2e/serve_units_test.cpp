// Verify that the unit files in deploy/systemd pass the service manager's own check, with
// the service pointed at the zorvanetic-serve built here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/process.h"

namespace zorvanetic::testing {
namespace {

// Copies the socket and service units to a temporary folder, points the service at the built
// program and has systemd-analyze verify the pair. The test is skipped where the analyzer is not
// installed.
constexpr char kAnalyzer[] = "/usr/bin/systemd-analyze";

// A file that cannot be opened reads as an empty string; for the service unit, the search for
// ExecStart then fails the test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ServeUnitsTest, SocketAndServiceUnitsVerifyCleanly) {
  if (::access(kAnalyzer, X_OK) != 0) GTEST_SKIP() << kAnalyzer << " is not installed";
  const std::string source = std::string(ZV_SOURCE_DIR) + "/deploy/systemd/";
  const std::string folder = ::testing::TempDir() + "zv-units-" + std::to_string(::getpid());
  ASSERT_EQ(RunProcess("/bin/mkdir", {"-p", folder}).exit_code, 0);
  std::string service = ReadFile(source + "zorvanetic-serve.service");
  const std::string installed = "/usr/bin/zorvanetic-serve";
  const size_t at = service.find("ExecStart=" + installed);
  ASSERT_NE(at, std::string::npos) << "the service starts " << installed;
  // "ExecStart=" is 10 characters, so only the path is replaced and any arguments after it stay.
  service.replace(at + 10, installed.size(), ToolPath("zorvanetic-serve"));
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // analyzer reads it.
  std::ofstream(folder + "/zorvanetic-serve.service") << service;
  std::ofstream(folder + "/zorvanetic-serve.socket")
      << ReadFile(source + "zorvanetic-serve.socket");
  const ProcessResult result =
      RunProcess(kAnalyzer, {"verify", "--man=no", folder + "/zorvanetic-serve.socket",
                             folder + "/zorvanetic-serve.service"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // Warnings can come with exit status 0, so standard error must be empty too.
  EXPECT_EQ(result.err, "");
  RunProcess("/bin/rm", {"-r", folder});
}

}  // namespace
}  // namespace zorvanetic::testing
