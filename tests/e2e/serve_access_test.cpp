// Verify that zorvanetic-serve --allow and --max-connections-per-address close refused clients at
// once while serving the others, and that bad values are usage errors.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/serve_process.h"
#include "support/process.h"
#include "support/raw_socket.h"

namespace zorvanetic::testing {
namespace {

const std::string kRequest =
    "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:1\r\nClientHostName:raw\r\n"
    "ClientApplicationName:Test\r\nServerAddress:127.0.0.1\r\nServerListeningPort:0\r\n"
    "ServerApplicationName:App\r\nServerFunctionName:F\r\nEOMflag:Yes\r\n";

// True once the whole answer is in and names the function asked for; a failed send ends the check
// before anything is read.
bool Answered(RawConnection& connection) {
  return connection.Send(kRequest) &&
         connection.ReceiveUntil("EOMflag:Yes\r\n").find("ServerFunctionName:F\r\n") !=
             std::string::npos;
}

TEST(ServeAccessTest, AllowListServesListedAddressesOnly) {
  // The spaces around the entries are part of the test: the list must still match 127.0.0.1.
  ServeProcess serve({"--allow", " 127.0.0.1 , ::1"});
  RawConnection refused;
  // The connect succeeds even for a refused address, since the kernel completes the handshake
  // before the server sees the connection; the refusal shows only as the close that follows.
  ASSERT_TRUE(refused.ConnectFrom("127.0.0.2", "127.0.0.1", serve.port()));
  EXPECT_TRUE(refused.WaitPeerClosed(5000ms));
  RawConnection allowed;
  ASSERT_TRUE(allowed.ConnectFrom("127.0.0.1", "127.0.0.1", serve.port()));
  EXPECT_TRUE(Answered(allowed));
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

TEST(ServeAccessTest, CapClosesOnePastItAndServesAnotherAddress) {
  // The interval is far longer than the test, so the counters looked for below come from the line
  // written at exit.
  ServeProcess serve({"--max-connections-per-address", "2", "--stats-interval", "86400"});
  RawConnection first, second, third;
  ASSERT_TRUE(first.ConnectFrom("127.0.0.1", "127.0.0.1", serve.port()));
  ASSERT_TRUE(second.ConnectFrom("127.0.0.1", "127.0.0.1", serve.port()));
  ASSERT_TRUE(third.ConnectFrom("127.0.0.1", "127.0.0.1", serve.port()));
  // Exactly one of the three is past the cap; connections are taken in order.
  EXPECT_TRUE(third.WaitPeerClosed(5000ms));
  RawConnection other;
  ASSERT_TRUE(other.ConnectFrom("127.0.0.2", "127.0.0.1", serve.port()));
  EXPECT_TRUE(Answered(other));
  // Closing the third connection must leave the earlier ones from the same address working.
  EXPECT_TRUE(Answered(first));
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
  // Read after the stop, when the exit line has been written; of the four connections only the
  // third counts as refused.
  EXPECT_NE(serve.process().Stderr().find("\"connections_refused\":1"), std::string::npos)
      << serve.process().Stderr();
}

struct BadAccessCase {
  const char* name;
  std::vector<std::string> args;
  const char* reason;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const BadAccessCase& c, std::ostream* os) { *os << c.name; }

class ServeAccessUsageTest : public ::testing::TestWithParam<BadAccessCase> {};

TEST_P(ServeAccessUsageTest, ExitsWithTwoAndTheReason) {
  // Port 0 is a valid value, so the only thing wrong on the command line is what the case adds.
  std::vector<std::string> args = {"--port", "0"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  ProcessResult result = RunProcess(ToolPath("zorvanetic-serve"), args);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("usage: zorvanetic-serve --port PORT"), std::string::npos)
      << result.err;
  // A usage error must end the program before it reports a listening port on standard output.
  EXPECT_EQ(result.out, "");
}

// The prefix 33 is one more than the 32 bits of an IPv4 address, and the two commas in a row make
// an empty entry between two good ones.
INSTANTIATE_TEST_SUITE_P(
    Errors, ServeAccessUsageTest,
    ::testing::Values(BadAccessCase{"AllowName", {"--allow", "localhost"}, "--allow wants"},
                      BadAccessCase{"AllowBadPrefix", {"--allow", "127.0.0.0/33"}, "--allow wants"},
                      BadAccessCase{
                          "AllowEmptyEntry", {"--allow", "127.0.0.1,,::1"}, "--allow wants"},
                      BadAccessCase{"CapNegative",
                                    {"--max-connections-per-address", "-1"},
                                    "--max-connections-per-address wants"},
                      BadAccessCase{"CapNotANumber",
                                    {"--max-connections-per-address", "x"},
                                    "--max-connections-per-address wants"},
                      BadAccessCase{"CapTooLarge",
                                    {"--max-connections-per-address", "32768"},
                                    "--max-connections-per-address wants"}),
    [](const ::testing::TestParamInfo<BadAccessCase>& info) {
      // GoogleTest builds the test's name from this, so case names may hold only letters, digits
      // and underscores.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace zorvanetic::testing
