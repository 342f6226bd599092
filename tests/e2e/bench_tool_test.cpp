// Verify that zorvanetic-bench, run as a process against raw-socket servers, makes one
// connection per call with the exact request bytes, counts answers and failures, and
// reports them as documented.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/scripted_server.h"
#include "e2e/serve_process.h"
#include "support/process.h"
#include "support/raw_socket.h"
#include "support/worked_messages.h"

namespace zorvanetic::testing {
namespace {

// A whole answer: the load generator reads every answer as the client control does.
const std::string kAnswer = AnswerText("OK", "");

ProcessResult RunBench(std::vector<std::string> args) {
  return RunProcess(ToolPath("zorvanetic-bench"), args, 60s);
}

// Parsing runs with exceptions off: bad output gives a discarded value, and the check can then
// print what the tool wrote.
nlohmann::json ParseJson(const ProcessResult& result) {
  nlohmann::json json = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << result.out << result.err;
  return json;
}

// The process id in the name keeps parallel test processes apart, but a second call in the same
// process overwrites the first file. Binary mode preserves the "\r\n" bytes, and the temporary
// stream is closed before the path is returned.
std::string TempFile(const std::string& bytes) {
  const std::string path = ::testing::TempDir() + "bench_request_" + std::to_string(::getpid());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(BenchToolTest, EveryCallIsAConnectionCarryingTheRequestFile) {
  const std::string request = "ZorvanetVersion:1.0\r\nServerFunctionName:Ping\r\nEOMflag:Yes\r\n";
  std::atomic<int> exact{0};
  ScriptedServer server(40, [&](RawConnection& c) {
    // The whole text up to the end marker is compared, so a missing, added or altered byte leaves
    // `exact` below 40.
    if (c.ReceiveUntil("EOMflag:Yes\r\n") == request) ++exact;
    c.Send(kAnswer);
    c.WaitPeerClosed();
  });
  const ProcessResult result =
      RunBench({"--server", "127.0.0.1", "--port", std::to_string(server.port()), "--calls", "40",
                "--concurrency", "4", "--request", TempFile(request), "--json"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const nlohmann::json json = ParseJson(result);
  EXPECT_EQ(json["calls"], 40);
  EXPECT_EQ(json["errors"], 0);
  EXPECT_GT(json["calls_per_second"].get<double>(), 0);
  for (const char* key : {"p50", "p90", "p99", "max"}) {
    EXPECT_GT(json["latency_ms"][key].get<double>(), 0) << key;
  }
  EXPECT_LE(json["latency_ms"]["p50"], json["latency_ms"]["max"]);
  server.Join();
  EXPECT_EQ(exact, 40);
}

TEST(BenchToolTest, DefaultRequestIsTheWorkedRequest) {
  std::string received;
  ScriptedServer server(1, [&](RawConnection& c) {
    received = c.ReceiveUntil("EOMflag:Yes\r\n");
    c.Send(kAnswer);
    c.WaitPeerClosed();
  });
  const ProcessResult result =
      RunBench({"--server", "127.0.0.1", "--port", std::to_string(server.port()), "--calls", "1"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  server.Join();
  EXPECT_EQ(received, kWorkedRequest);
}

TEST(BenchToolTest, TextReportAgainstZorvaneticServe) {
  ServeProcess serve;
  const ProcessResult result =
      RunBench({"--server", "localhost", "--port", serve.port_text(), "--calls", "25"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("25 answered, 0 errors"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("calls/s"), std::string::npos);
  EXPECT_NE(result.out.find("p99"), std::string::npos);
  // Standard error is no terminal here: no progress line.
  EXPECT_EQ(result.err, "");
}

TEST(BenchToolTest, CallsComeFromTheGivenSourceAddresses) {
  std::vector<std::string> sources;
  ScriptedServer server(4, [&](RawConnection& c) {
    sockaddr_storage peer{};
    // getpeername reads this as the size of the buffer before it writes the address, so it must be
    // set beforehand.
    socklen_t length = sizeof peer;
    ::getpeername(c.fd(), reinterpret_cast<sockaddr*>(&peer), &length);
    char text[64] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    sources.push_back(text);
    c.ReceiveUntil("EOMflag:Yes\r\n");
    c.Send(kAnswer);
    c.WaitPeerClosed();
  });
  const ProcessResult result =
      RunBench({"--server", "127.0.0.1", "--port", std::to_string(server.port()), "--calls", "4",
                "--source", "127.0.0.3", "--source", "127.0.0.4", "--json"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ParseJson(result)["calls"], 4);
  server.Join();
  // Two sources over four calls are used in turn: first, second, first, second.
  EXPECT_EQ(sources,
            (std::vector<std::string>{"127.0.0.3", "127.0.0.4", "127.0.0.3", "127.0.0.4"}));
}

// One way for a server to fail a call; `first_error` is a fragment to be found in the tool's
// report, not the full message.
struct FailureCase {
  std::string name;
  std::function<void(RawConnection&)> serve;
  std::string first_error;
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BenchToolFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BenchToolFailureTest, CountsTheCallAsAnError) {
  ScriptedServer server(3, GetParam().serve);
  // The short call time-out bounds the NeverAnswers case, where the server waits for the tool to
  // give up.
  const ProcessResult result =
      RunBench({"--server", "127.0.0.1", "--port", std::to_string(server.port()), "--calls", "3",
                "--call-timeout", "0.3", "--json"});
  EXPECT_EQ(result.exit_code, 1);
  const nlohmann::json json = ParseJson(result);
  EXPECT_EQ(json["calls"], 0);
  EXPECT_EQ(json["errors"], 3);
  // A missing field falls back to empty text, so it fails this search instead of throwing.
  EXPECT_NE(json.value("first_error", "").find(GetParam().first_error), std::string::npos)
      << json.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, BenchToolFailureTest,
    ::testing::Values(FailureCase{"ClosesWithoutAnswer",
                                  [](RawConnection& c) { c.ReceiveUntil("Yes\r\n"); },
                                  "closed by the server"},
                      FailureCase{"Resets",
                                  [](RawConnection& c) {
                                    c.ReceiveUntil("Yes\r\n");
                                    c.Reset();
                                  },
                                  "reset"},
                      FailureCase{"HalfAnAnswerThenClose",
                                  [](RawConnection& c) {
                                    // The request is read first because closing a TCP socket with
                                    // unread bytes can send a reset, which the tool would report
                                    // differently from a plain close.
                                    c.ReceiveUntil("Yes\r\n");
                                    c.Send("ZorvanetVersion:");
                                  },
                                  "closed by the server"},
                      FailureCase{"NeverAnswers", [](RawConnection& c) { c.WaitPeerClosed(); },
                                  "no answer within the call time-out"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(BenchToolTest, NothingListeningFailsEveryCall) {
  const ProcessResult result = RunBench(
      {"--server", "127.0.0.1", "--port", std::to_string(UnusedPort()), "--calls", "5", "--json"});
  EXPECT_EQ(result.exit_code, 1);
  const nlohmann::json json = ParseJson(result);
  EXPECT_EQ(json["errors"], 5);
  EXPECT_EQ(json["first_error"], "connection refused");
}

TEST(BenchToolTest, DurationStopsStartingCalls) {
  ServeProcess serve;
  const ProcessResult result = RunBench(
      {"--server", "127.0.0.1", "--port", serve.port_text(), "--duration", "0.3", "--json"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const nlohmann::json json = ParseJson(result);
  EXPECT_GT(json["calls"].get<int64_t>(), 0);
  // The run has no call limit, so the number of calls varies; only the elapsed time has a firm
  // lower bound.
  EXPECT_GE(json["seconds"].get<double>(), 0.3);
}

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  // 0 for help, 2 for options that are missing, out of range or in conflict, and 3 for the source
  // that is not numeric.
  int exit_code;
  std::string text;  // expected in standard output (help) or standard error
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class BenchToolUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(BenchToolUsageTest, ExitsWithItsCode) {
  const ProcessResult result = RunBench(GetParam().args);
  EXPECT_EQ(result.exit_code, GetParam().exit_code) << result.out << result.err;
  // Both streams are searched as one, so a case need not say where its text appears.
  EXPECT_NE((result.out + result.err).find(GetParam().text), std::string::npos)
      << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BenchToolUsageTest,
    ::testing::Values(
        UsageCase{"Help", {"--help"}, 0, "--concurrency"},
        // An option's label is its type alone, as in the other tools' help.
        UsageCase{
            "HelpLabel", {"--help"}, 0, "\n  --port PORT            server port, 1 to 65535\n"},
        UsageCase{"NoServer", {"--port", "5000"}, 2, "--server is required"},
        UsageCase{"PortOutOfRange", {"--server", "127.0.0.1", "--port", "70000"}, 2, "--port"},
        UsageCase{"DurationAndCalls",
                  {"--server", "127.0.0.1", "--port", "1", "--calls", "2", "--duration", "1"},
                  2,
                  "excludes"},
        UsageCase{"MissingRequestFile",
                  {"--server", "127.0.0.1", "--port", "1", "--request", "/nonexistent/req"},
                  2,
                  "--request"},
        UsageCase{"SourceNotNumeric",
                  {"--server", "127.0.0.1", "--port", "1", "--source", "localhost"},
                  3,
                  "--source wants a numeric address"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zorvanetic::testing
