// Verify that every tool reads "--OPTION=" as the option with an empty value, never taking the
// next argument in its place, and that a flag given a value that way is a usage error.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/raw_socket.h"

namespace zorvanetic::testing {
namespace {

// Runs each command-line tool with an option written as "--OPTION=" and checks the exit status,
// the start of standard error and that standard output stays empty. Each case carries its
// arguments and the outcome expected, and one test body runs them all. Where another argument
// follows the empty option, the expected message shows that the tool did not take it as the value.
// One call case is accepted and goes on to connect; the others are usage errors with status 2.
struct EmptyValueCase {
  std::string name;
  std::string tool;
  std::vector<std::string> args;
  int exit_code;
  std::string err_start;  // the start of standard error
};

void PrintTo(const EmptyValueCase& c, std::ostream* os) { *os << c.name; }

class ToolEmptyValueTest : public ::testing::TestWithParam<EmptyValueCase> {};

TEST_P(ToolEmptyValueTest, TakesTheEmptyValue) {
  const EmptyValueCase& c = GetParam();
  std::vector<std::string> args = c.args;
  // The port is chosen when the test runs, not when the case list is built, so little time passes
  // between finding it unused and calling it. The arguments are copied first because the parameter
  // is const.
  for (std::string& arg : args) {
    if (arg == "UNUSED_PORT") arg = std::to_string(UnusedPort());
  }
  const ProcessResult r = RunProcess(ToolPath(c.tool), args);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  // Only as much of standard error as the case gives is compared. Output shorter than that fails
  // as well, since substr then returns the shorter text.
  EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
  EXPECT_EQ(r.out, "");
}

// The leading line break requires the usage text to follow directly, so a case that appends this
// checks its whole first line: "--port needs a number" with more words after it would fail. It has
// to be a std::string, because two character arrays cannot be joined with +.
const std::string kCallUsage = "\nusage: zorvanetic-call ";

// The argument after the empty option often makes a wrong reading visible. With "--port=" and
// "--log", a tool that took the next argument would complain about "--log", while the expected
// message quotes "". With "--server=" and "--port", it would take "--port" as the server and not
// report an empty one. For flags the equals sign alone is the mistake, even with nothing after it.
// The cases with port 1 never get as far as connecting.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolEmptyValueTest,
    ::testing::Values(
        // The empty name is sent; --timeout 0 still counts: the call times out after one second.
        EmptyValueCase{
            "CallEmptyClientAppThenTimeOut",
            "zorvanetic-call",
            {"--server", "127.0.0.1", "--port", "UNUSED_PORT", "--client-app=", "--timeout", "0"},
            1,
            "I999 - Time out while connecting\n"},
        EmptyValueCase{"CallEmptyServer",
                       "zorvanetic-call",
                       {"--server=", "--port", "1"},
                       2,
                       "zorvanetic-call: --server must not be empty" + kCallUsage},
        EmptyValueCase{"CallEmptyTimeOut",
                       "zorvanetic-call",
                       {"--server", "127.0.0.1", "--port", "1", "--timeout=", "A=1"},
                       2,
                       "zorvanetic-call: --timeout needs a number" + kCallUsage},
        EmptyValueCase{"CallEmptyPort",
                       "zorvanetic-call",
                       {"--server", "127.0.0.1", "--port=", "--json"},
                       2,
                       "zorvanetic-call: --port needs a number" + kCallUsage},
        EmptyValueCase{"CallEmptyEncoding",
                       "zorvanetic-call",
                       {"--server", "127.0.0.1", "--port", "1", "--wire-encoding="},
                       2,
                       "zorvanetic-call: --wire-encoding is utf-8 or windows-1252"},
        EmptyValueCase{"CallEmptyMessageLimit",
                       "zorvanetic-call",
                       {"--server", "127.0.0.1", "--port", "1", "--max-message-bytes="},
                       2,
                       "zorvanetic-call: --max-message-bytes wants a number of bytes"},
        EmptyValueCase{"CallEmptyNameServers",
                       "zorvanetic-call",
                       {"--server", "127.0.0.1", "--port", "1", "--name-server="},
                       2,
                       "zorvanetic-call: --name-server wants addresses"},
        EmptyValueCase{"CallFlagWithEmptyValue",
                       "zorvanetic-call",
                       {"--server", "127.0.0.1", "--port", "1", "--json="},
                       2,
                       "zorvanetic-call: --json takes no value" + kCallUsage},
        EmptyValueCase{"ServeEmptyPort",
                       "zorvanetic-serve",
                       {"--port=", "--log"},
                       2,
                       "zorvanetic-serve: --port wants a number from 0 to 65535, not \"\""},
        EmptyValueCase{"ServeEmptyDelay",
                       "zorvanetic-serve",
                       {"--port", "0", "--delay-ms="},
                       2,
                       "zorvanetic-serve: --delay-ms wants a number of milliseconds"},
        EmptyValueCase{"ServeFlagWithEmptyValue",
                       "zorvanetic-serve",
                       {"--port", "0", "--log="},
                       2,
                       "zorvanetic-serve: --log takes no value"},
        EmptyValueCase{"BenchEmptyPort",
                       "zorvanetic-bench",
                       {"--server", "127.0.0.1", "--port=", "--calls", "1"},
                       2,
                       "zorvanetic-bench: --port"},
        EmptyValueCase{"BenchEmptyRequestFile",
                       "zorvanetic-bench",
                       {"--server", "127.0.0.1", "--port", "1", "--request=", "--json"},
                       2,
                       "zorvanetic-bench: --request"},
        EmptyValueCase{"TypelibEmptyLibrary",
                       "zorvanetic-typelib",
                       {"--register="},
                       2,
                       "zorvanetic-typelib: --register needs the path of a LIBRARY"},
        EmptyValueCase{"TypelibFlagWithEmptyValue",
                       "zorvanetic-typelib",
                       {"--json="},
                       2,
                       "zorvanetic-typelib: --json takes no value"}),
    [](const ::testing::TestParamInfo<EmptyValueCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zorvanetic::testing
