// Verify that zorvanetic-serve, run as a process and spoken to over raw sockets, answers, logs and
// stops as documented.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/serve_process.h"
#include "support/raw_socket.h"

namespace zorvanetic::testing {
namespace {

// Starts the server as a child process, sends it request text over loopback sockets and compares
// what comes back byte for byte with text built here. Most tests follow one path: start the server
// on a port of its own, exchange a request and answer, then stop it with a signal and require exit
// status 0. The expected answer is put together from AnswerHead, the echoed parameters and the
// closing EOMflag line. Log lines are read from standard output, where they also tell a test that
// a request has been taken in. The later tests run the tool with bad options or an occupied port
// and check its exit status and messages.
const std::string kRequest =
    "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\nClientHostName:WS01\r\n"
    "ClientApplicationName:Orders\r\nServerAddress:192.0.2.10\r\nServerListeningPort:5000\r\n"
    "ServerApplicationName:Stock\r\nServerFunctionName:GetPrice\r\n"
    "ParameterName(1):Item\r\nParameterValue(1):A-100\r\nParameterName(2):Qty\r\n"
    "ParameterValue(2):3\r\nParameterName(3):Note\r\nParameterValue(3):two%10%13lines\r\n"
    "EOMflag:Yes\r\n";

// The buffer is zeroed and its last byte withheld from gethostname, so even a name cut at 255
// bytes ends in a null.
std::string HostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// Failures here are recorded without ending the test, so a caller gets whatever text arrived and
// its own comparison then fails too. The request has to draw an answer ending in the EOMflag line,
// since that is what the read waits for.
std::string Call(uint16_t port, const std::string& request = kRequest) {
  RawConnection client;
  EXPECT_TRUE(client.Connect("127.0.0.1", port));
  EXPECT_TRUE(client.Send(request));
  return client.ReceiveUntil("EOMflag:Yes\r\n");
}

// Builds the answer up to the return message; callers add the parameters and the EOMflag line. The
// client fields repeat kRequest, while ServerPort and ServerHostName describe the running server:
// the request's port 5000 must not come back.
std::string AnswerHead(uint16_t port, const std::string& message) {
  return "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\n"
         "ClientHostName:WS01\r\nClientApplicationName:Orders\r\nServerPort:" +
         std::to_string(port) + "\r\nServerHostName:" + HostName() +
         "\r\nServerApplicationName:Stock\r\nServerFunctionName:GetPrice\r\n"
         "FunctionReturnMessage:" +
         message + "\r\n";
}

// The answer keeps %10%13 in its escaped form, whereas the log shows the same value with a real CR
// LF, written as \r\n in JSON.
const std::string kEchoedParameters =
    "ParameterName(1):Item\r\nParameterValue(1):A-100\r\nParameterName(2):Qty\r\n"
    "ParameterValue(2):3\r\nParameterName(3):Note\r\nParameterValue(3):two%10%13lines\r\n";

TEST(ServeToolTest, EchoesTheRequestParametersWithOk) {
  ServeProcess serve;
  EXPECT_EQ(Call(serve.port()),
            AnswerHead(serve.port(), "OK") + kEchoedParameters + "EOMflag:Yes\r\n");
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

TEST(ServeToolTest, MessageAndClearShapeTheAnswer) {
  ServeProcess serve({"--message", "Done: 12.50", "--clear"});
  // Three parameters go in, but a cleared answer still carries one pair, numbered 1, with empty
  // name and value.
  EXPECT_EQ(Call(serve.port()), AnswerHead(serve.port(), "Done: 12.50") +
                                    "ParameterName(1):\r\nParameterValue(1):\r\nEOMflag:Yes\r\n");
  EXPECT_EQ(serve.Stop(SIGINT), 0);
}

TEST(ServeToolTest, LogWritesOneJsonLinePerRequest) {
  ServeProcess serve({"--log"});
  Call(serve.port());
  std::string line;
  ASSERT_TRUE(serve.ReadLine(&line));
  EXPECT_EQ(line,
            "{\"RequestID\":1,\"ClientAddress\":\"192.0.2.20\",\"ClientPort\":1055,"
            "\"ClientHostName\":\"WS01\",\"ClientApplicationName\":\"Orders\","
            "\"ServerAddress\":\"192.0.2.10\",\"ServerApplicationName\":\"Stock\","
            "\"ServerFunctionName\":\"GetPrice\",\"Parameters\":[[\"Item\",\"A-100\"],"
            "[\"Qty\",\"3\"],[\"Note\",\"two\\r\\nlines\"]]}");
  const std::string quoted =
      "ZorvanetVersion:1.0\r\nClientPort:1\r\nClientHostName:q\"\\\x01\r\nEOMflag:Yes\r\n";
  Call(serve.port(), quoted);
  ASSERT_TRUE(serve.ReadLine(&line));
  EXPECT_NE(line.find("\"ClientHostName\":\"q\\\"\\\\\\u0001\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"Parameters\":[]"), std::string::npos) << line;
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

// The log's reader goes away: the server says so once, stops logging and goes on answering.
TEST(ServeToolTest, LogReaderThatGoesAwayDoesNotStopTheServer) {
  ServeProcess serve({"--log"});
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The
  // three answers and exit status 0 show that the server outlives it.
  serve.process().CloseStdout();
  const std::string expected =
      AnswerHead(serve.port(), "OK") + kEchoedParameters + "EOMflag:Yes\r\n";
  for (int call = 1; call <= 3; ++call) EXPECT_EQ(Call(serve.port()), expected) << call;
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
  // Comparing the whole text, not searching it, is what proves the notice appears once for three
  // requests.
  EXPECT_EQ(serve.process().Stderr(),
            "zorvanetic-serve: cannot write the log to standard output (Broken pipe); "
            "logging stopped\n");
}

// On the real clock: a silent connection goes after --idle-timeout seconds; one that sends
// more than --max-message-bytes of text goes at once, with the box on standard error.
TEST(ServeToolTest, IdleAndOversizedConnectionsAreClosed) {
  ServeProcess serve({"--idle-timeout", "1", "--max-message-bytes", "1000"});
  RawConnection silent;
  ASSERT_TRUE(silent.Connect("127.0.0.1", serve.port()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.WaitPeerClosed(5000ms));
  // The wait of 5000 ms is longer than the upper bound, so a close after 4 seconds is reported as
  // a wrong duration. The lower bound is 100 ms short of the timeout because the server may start
  // counting before Connect returns here.
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 3500ms);

  RawConnection large;
  ASSERT_TRUE(large.Connect("127.0.0.1", serve.port()));
  // Twice the limit and without an EOMflag line, so this can never become a request. kRequest is
  // under 400 bytes and passes the same limit below.
  ASSERT_TRUE(large.Send(std::string(2000, 'x')));
  EXPECT_TRUE(large.WaitPeerClosed(2000ms));
  EXPECT_EQ(Call(serve.port()), AnswerHead(serve.port(), "OK") + kEchoedParameters +
                                    "EOMflag:Yes\r\n");  // the server goes on serving
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
  EXPECT_NE(serve.process().Stderr().find("Server DataArrival: Errore n.40050: "),
            std::string::npos)
      << serve.process().Stderr();
}

// While one answer waits for its delay, the next connection is taken in and announced.
TEST(ServeToolTest, DelayedAnswerLetsOthersBeServed) {
  ServeProcess serve({"--delay-ms", "1500", "--log"});
  RawConnection first;
  ASSERT_TRUE(first.Connect("127.0.0.1", serve.port()));
  ASSERT_TRUE(first.Send(kRequest));
  std::string line;
  // The log line comes when the request is announced, before its delayed answer, so reading it
  // proves the first request is in before the second client connects.
  ASSERT_TRUE(serve.ReadLine(&line));
  EXPECT_NE(line.find("\"RequestID\":1,"), std::string::npos);
  RawConnection second;
  // Connecting over IPv6 here and IPv4 above also shows that the one port serves both.
  ASSERT_TRUE(second.Connect("::1", serve.port()));
  ASSERT_TRUE(second.Send(kRequest));
  ASSERT_TRUE(serve.ReadLine(&line));
  EXPECT_NE(line.find("\"RequestID\":2,"), std::string::npos);
  // Nothing has arrived for the first client although the second request is already logged. A
  // server that slept through the delay would log request 2 only after sending answer 1, and this
  // read would find that answer.
  EXPECT_EQ(first.ReceiveSome(std::chrono::milliseconds(1)), "");
  const std::string expected =
      AnswerHead(serve.port(), "OK") + kEchoedParameters + "EOMflag:Yes\r\n";
  EXPECT_EQ(first.ReceiveUntil("EOMflag:Yes\r\n"), expected);
  EXPECT_EQ(second.ReceiveUntil("EOMflag:Yes\r\n"), expected);
  EXPECT_EQ(serve.Stop(SIGINT), 0);
}

// A request announced twice (its final CR LF came in a piece of its own) is answered
// once: no second delayed ReturnFunction lands on the next connection that takes
// the same RequestID, whose request is still incomplete.
TEST(ServeToolTest, DelayedAnswerOfAReannouncedRequestIsSentOnce) {
  ServeProcess serve({"--delay-ms", "600", "--log"});
  RawConnection first;
  ASSERT_TRUE(first.Connect("127.0.0.1", serve.port()));
  // Leaves off the last CR LF. The log line read next shows that the request is announced once the
  // text EOMflag:Yes is there, without waiting for the line end.
  ASSERT_TRUE(first.Send(kRequest.substr(0, kRequest.size() - 2)));
  std::string line;
  ASSERT_TRUE(serve.ReadLine(&line));
  // Half of the 600 ms delay: the CR LF arrives while the first answer is still pending and causes
  // the second announcement, logged with the same RequestID.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(first.Send("\r\n"));
  ASSERT_TRUE(serve.ReadLine(&line));
  EXPECT_NE(line.find("\"RequestID\":1,"), std::string::npos) << line;
  EXPECT_TRUE(first.ReceiveUntil("EOMflag:Yes\r\n").ends_with("EOMflag:Yes\r\n"));
  first.Close();
  // Gives the server time to notice the close and release RequestID 1 for the next connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  RawConnection second;
  ASSERT_TRUE(second.Connect("127.0.0.1", serve.port()));
  const size_t half = kRequest.size() / 2;
  ASSERT_TRUE(second.Send(kRequest.substr(0, half)));
  // An extra answer scheduled by the second announcement would fall due about 900 ms after the
  // start. The first answer is due from about 600 ms, so listening for 1000 ms from here covers
  // that moment.
  EXPECT_EQ(second.ReceiveSome(std::chrono::milliseconds(1000)), "");
  ASSERT_TRUE(second.Send(kRequest.substr(half)));
  // Seeing RequestID 1 again confirms that the number was reused, without which the silence above
  // would prove nothing.
  ASSERT_TRUE(serve.ReadLine(&line));
  EXPECT_NE(line.find("\"RequestID\":1,"), std::string::npos) << line;
  EXPECT_EQ(second.ReceiveUntil("EOMflag:Yes\r\n"),
            AnswerHead(serve.port(), "OK") + kEchoedParameters + "EOMflag:Yes\r\n");
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

// While a delayed answer waits, a request whose first parameter has an empty name and
// a long value gets a second one like it: the server answers with the second and
// goes on serving.
TEST(ServeToolTest, DelayedAnswerSurvivesMoreEmptyNamedParametersWhileItWaits) {
  // No --log: nothing reads a value before the answer goes out.
  ServeProcess serve({"--delay-ms", "500"});
  const std::string head = kRequest.substr(0, kRequest.find("ParameterName(1)"));
  // At 40 and 50 characters, both values are too long for the in-object buffer of the common
  // std::string implementations and so live on the heap. The different letters and lengths show
  // which one was answered.
  const std::string first(40, 'a');
  const std::string second(50, 'b');
  RawConnection client;
  ASSERT_TRUE(client.Connect("127.0.0.1", serve.port()));
  ASSERT_TRUE(client.Send(head + "ParameterName(1):\r\nParameterValue(1):" + first +
                          "\r\nEOMflag:Yes\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // announced, answer waiting
  // Arrives about 150 ms into the 500 ms delay, after the EOMflag line of the request it adds to.
  ASSERT_TRUE(client.Send("ParameterName(2):\r\nParameterValue(2):" + second + "\r\n"));
  // The two empty names count as one parameter: the answer has a single pair, numbered 1, holding
  // the 50 b's of the later value.
  EXPECT_EQ(client.ReceiveUntil("EOMflag:Yes\r\n"),
            AnswerHead(serve.port(), "OK") + "ParameterName(1):\r\nParameterValue(1):" + second +
                "\r\nEOMflag:Yes\r\n");
  EXPECT_EQ(Call(serve.port()),
            AnswerHead(serve.port(), "OK") + kEchoedParameters + "EOMflag:Yes\r\n");
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

// With its descriptor limit far below the number of clients, the server takes what
// it can and the rest wait in the kernel's queue until descriptors free: all served.
TEST(ServeToolTest, RunningOutOfDescriptorsDelaysClientsInsteadOfDroppingThem) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime's type check opens a pipe to probe memory; with every
  // descriptor in use that probe fails and the runtime stops the program.
  GTEST_SKIP() << "needs descriptors for the sanitizer runtime itself";
#endif
  // The limit set in the shell is inherited by the server. exec then replaces the shell, so the
  // signal sent at the end reaches the server itself.
  BackgroundProcess serve(
      "/bin/bash", {"-c", "ulimit -n 16 && exec " + ToolPath("zorvanetic-serve") + " --port 0"});
  std::string line;
  ASSERT_TRUE(serve.ReadLine(&line));
  ASSERT_EQ(line.rfind("listening on port ", 0), 0u) << line;
  // The prefix checked above is 18 characters long, so the port number starts at index 18.
  const auto port = static_cast<uint16_t>(std::stoi(line.substr(18)));
  constexpr int kClients = 25;
  std::vector<RawConnection> clients(kClients);
  // All 25 clients connect and send before one answer is read. With 16 descriptors the server
  // cannot hold them together, so some must wait in the listen queue.
  for (RawConnection& client : clients) {
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(client.Send(kRequest));
  }
  int answered = 0;
  // Reading and closing one client at a time lets the server free descriptors for those still
  // queued. Keeping the clients open until the end could leave the later ones waiting.
  for (RawConnection& client : clients) {
    const std::string answer =
        client.ReceiveUntil("EOMflag:Yes\r\n", std::chrono::milliseconds(10000));
    answered +=
        answer.ends_with("EOMflag:Yes\r\n") && answer.starts_with("ZorvanetVersion:1.0\r\n");
    client.Close();
  }
  EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.Stderr();
  EXPECT_EQ(answered, kClients);
}

TEST(ServeToolTest, HelpNamesEveryOption) {
  ProcessResult result = RunProcess(ToolPath("zorvanetic-serve"), {"--help"});
  EXPECT_EQ(result.exit_code, 0);
  for (const char* option :
       {"--port", "--message", "--clear", "--delay-ms", "--log", "--max-message-bytes",
        "--idle-timeout", "--max-held-bytes", "--help", "SIGINT", "SIGTERM"}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
}

// The unnamed namespace matters: another test source in this same namespace has a UsageCase with
// different fields, and sharing one name outside it would break the one-definition rule.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class ServeUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ServeUsageTest, ExitsWithTwoAndAUsageLine) {
  ProcessResult result = RunProcess(ToolPath("zorvanetic-serve"), GetParam().args);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("usage: zorvanetic-serve --port PORT"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "");
}

// Each case past the port ones gives a valid --port 0, leaving one mistake to be refused. 65536 is
// the first number above the port range. A CR LF in the message would end its line early and let
// the rest pass for a field of the answer, here an EOMflag.
INSTANTIATE_TEST_SUITE_P(
    Errors, ServeUsageTest,
    ::testing::Values(UsageCase{"NoArguments", {}}, UsageCase{"PortWithoutValue", {"--port"}},
                      UsageCase{"PortNotANumber", {"--port", "abc"}},
                      UsageCase{"PortTooLarge", {"--port", "65536"}},
                      UsageCase{"PortNegative", {"--port", "-1"}},
                      UsageCase{"DelayNegative", {"--port", "0", "--delay-ms", "-5"}},
                      UsageCase{"UnknownOption", {"--port", "0", "--verbose"}},
                      UsageCase{"ValueOnAFlag", {"--port", "0", "--clear=yes"}},
                      UsageCase{"StrayArgument", {"--port", "0", "extra"}},
                      UsageCase{"LimitZero", {"--port", "0", "--max-message-bytes", "0"}},
                      UsageCase{"LimitNotANumber", {"--port", "0", "--max-message-bytes", "1k"}},
                      UsageCase{"IdleNegative", {"--port", "0", "--idle-timeout", "-1"}},
                      UsageCase{"HeldLimitZero", {"--port", "0", "--max-held-bytes", "0"}},
                      UsageCase{"MessageWithLineBreak",
                                {"--port", "0", "--message", "OK\r\nEOMflag:Yes"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A port that is taken is a failure at run time, so the status is 1 and not the 2 of a usage
// error. The first server must still stop normally afterwards.
TEST(ServeToolTest, PortInUseExitsWithOne) {
  ServeProcess serve;
  ProcessResult result = RunProcess(ToolPath("zorvanetic-serve"), {"--port", serve.port_text()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot listen on port " + serve.port_text()), std::string::npos)
      << result.err;
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace zorvanetic::testing
