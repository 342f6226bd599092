// Verify that zorvanetic-bench reads and checks every answer, counts the wrong ones by kind,
// measures an open loop from each call's due time, and shares its load out over its threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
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

constexpr std::string_view kEnd = "EOMflag:Yes\r\n";
const char* const kKinds[] = {"connect", "reset",      "closed", "timeout",
                              "version", "unreadable", "echo",   "io"};

// The parameters of the default request, as an echoing server sends them back.
const std::string kEcho =
    "ParameterName(1):Item\r\nParameterValue(1):A-100\r\n"
    "ParameterName(2):Qty\r\nParameterValue(2):3\r\n"
    "ParameterName(3):Note\r\nParameterValue(3):two%10%13lines\r\n";

std::string WithoutEnd(std::string answer) { return answer.substr(0, answer.size() - kEnd.size()); }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Answers each request with `answer`, then waits for the tool to close.
std::function<void(RawConnection&)> Answers(std::string answer) {
  return [answer](RawConnection& c) {
    c.ReceiveUntil(kEnd);
    c.Send(answer);
    c.WaitPeerClosed();
  };
}

ProcessResult RunBench(const std::vector<std::string>& args) {
  return RunProcess(ToolPath("zorvanetic-bench"), args, 60s);
}

std::vector<std::string> Args(uint16_t port, std::vector<std::string> more) {
  std::vector<std::string> args = {"--server", "127.0.0.1", "--port", std::to_string(port),
                                   "--json"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

nlohmann::json ParseJson(const ProcessResult& result) {
  nlohmann::json json = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << result.out << result.err;
  return json;
}

struct WrongPeerCase {
  std::string name;
  std::function<void(RawConnection&)> serve;
  std::vector<std::string> args;
  std::string kind;
  std::string first_error;  // a part of what the kind's first error says
};

void PrintTo(const WrongPeerCase& c, std::ostream* os) { *os << c.name; }

class BenchWrongPeerTest : public ::testing::TestWithParam<WrongPeerCase> {};

TEST_P(BenchWrongPeerTest, CountsEveryCallAsAnErrorOfItsKind) {
  const WrongPeerCase& c = GetParam();
  ScriptedServer server(3, c.serve);
  std::vector<std::string> args = {"--calls", "3", "--call-timeout", "0.3"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult result = RunBench(Args(server.port(), args));
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  const nlohmann::json json = ParseJson(result);
  EXPECT_EQ(json["calls"], 0);
  EXPECT_EQ(json["errors"], 3);
  for (const char* kind : kKinds) {
    EXPECT_EQ(json["errors_by_kind"][kind], kind == c.kind ? 3 : 0) << kind;
  }
  const std::string said = json["first_error_by_kind"].value(c.kind, "");
  EXPECT_NE(said.find(c.first_error), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, BenchWrongPeerTest,
    ::testing::Values(
        WrongPeerCase{"VersionNineNine",
                      Answers(Replaced(AnswerText("OK", ""), "Version:1.0", "Version:9.9")),
                      {},
                      "version",
                      "the answer's version is \"9.9\", not \"1.0\""},
        WrongPeerCase{"MissingEndThenClose",
                      [](RawConnection& c) {
                        c.ReceiveUntil(kEnd);
                        c.Send(WithoutEnd(AnswerText("OK", "")));
                      },
                      {},
                      "closed",
                      "closed by the server before the end of the answer"},
        WrongPeerCase{"MissingEndHeldOpen",
                      [](RawConnection& c) {
                        c.ReceiveUntil(kEnd);
                        c.Send(WithoutEnd(AnswerText("OK", "")));
                        c.WaitPeerClosed();
                      },
                      {},
                      "timeout",
                      "no answer within the call time-out"},
        WrongPeerCase{"Unreadable",
                      Answers(Replaced(AnswerText("OK", ""), "ClientPort:1055", "ClientPort:x")),
                      {},
                      "unreadable",
                      "the answer does not parse"},
        WrongPeerCase{"WrongEchoedValue",
                      Answers(AnswerText("OK", Replaced(kEcho, "Value(2):3", "Value(2):4"))),
                      {"--expect-echo"},
                      "echo",
                      "parameter 2 came back as Qty=4"},
        WrongPeerCase{"EchoedParameterMissing",
                      Answers(AnswerText("OK", kEcho.substr(0, kEcho.find("ParameterName(3)")))),
                      {"--expect-echo"},
                      "echo",
                      "parameter 3 is missing"},
        // A value is compared as the client reads it: CR LF in the text, not its escape.
        WrongPeerCase{"EchoedLineBreakLost",
                      Answers(AnswerText("OK", Replaced(kEcho, "two%10%13lines", "two lines"))),
                      {"--expect-echo"},
                      "echo",
                      "parameter 3 came back as Note=two lines"},
        WrongPeerCase{
            "Resets",
            [](RawConnection& c) {
              c.ReceiveUntil(kEnd);
              c.Reset();
            },
            {},
            "reset",
            "connection reset"},
        WrongPeerCase{"NeverAnswers",
                      [](RawConnection& c) { c.WaitPeerClosed(); },
                      {},
                      "timeout",
                      "no answer within the call time-out"}),
    [](const ::testing::TestParamInfo<WrongPeerCase>& info) { return info.param.name; });

// Right and wrong answers from one peer are told apart, call by call.
TEST(BenchAnswerCheck, MixedAnswersAreCountedApart) {
  const std::string good = AnswerText("OK", kEcho);
  const std::string answers[] = {good, Replaced(good, "Version:1.0", "Version:9.9"), good,
                                 Replaced(good, "Value(1):A-100", "Value(1):A-101")};
  ScriptedServer server(4, [&](RawConnection& c, int i) { Answers(answers[i])(c); });
  const ProcessResult result =
      RunProcess(ToolPath("zorvanetic-bench"),
                 {"--server", "127.0.0.1", "--port", std::to_string(server.port()), "--calls", "4",
                  "--expect-echo"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("2 answered, 2 errors"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\n  version    1  (the answer's version is \"9.9\", not \"1.0\")\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\n  echo       1  (the answer's parameters are not the request's: "
                            "parameter 1 came back as Item=A-101)\n"),
            std::string::npos)
      << result.out;
}

TEST(BenchAnswerCheck, EchoOfZorvaneticServeIsTheRequestsAndAClearedOneIsNot) {
  ServeProcess echo;
  const ProcessResult echoed = RunBench(Args(echo.port(), {"--calls", "20", "--expect-echo"}));
  EXPECT_EQ(echoed.exit_code, 0) << echoed.out << echoed.err;
  EXPECT_EQ(ParseJson(echoed)["calls"], 20);

  ServeProcess cleared({"--clear"});
  const ProcessResult result = RunBench(Args(cleared.port(), {"--calls", "5", "--expect-echo"}));
  EXPECT_EQ(result.exit_code, 1);
  const nlohmann::json json = ParseJson(result);
  EXPECT_EQ(json["errors_by_kind"]["echo"], 5);
  EXPECT_EQ(json["first_error"],
            "the answer's parameters are not the request's: parameter 1 is missing");
  // Without --expect-echo an answer without parameters is a right one.
  EXPECT_EQ(RunBench(Args(cleared.port(), {"--calls", "5"})).exit_code, 0);
}

TEST(BenchAnswerCheck, SlowAnswersCountWithTheirWholeLatency) {
  ScriptedServer server(3, [](RawConnection& c) {
    c.ReceiveUntil(kEnd);
    std::this_thread::sleep_for(200ms);
    c.Send(AnswerText("OK", ""));
    c.WaitPeerClosed();
  });
  const ProcessResult result = RunBench(Args(server.port(), {"--calls", "3"}));
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  const nlohmann::json json = ParseJson(result);
  EXPECT_EQ(json["calls"], 3);
  EXPECT_GE(json["latency_ms"]["min"].get<double>(), 200.0);
}

// One call held for half a second: a closed loop sees one slow call, an open loop sees
// every call that fell due meanwhile wait, from its due time.
TEST(BenchOpenLoop, LatencyCountsFromTheDueTime) {
  auto stall_first = [](RawConnection& c, int i) {
    c.ReceiveUntil(kEnd);
    if (i == 0) std::this_thread::sleep_for(500ms);
    c.Send(AnswerText("OK", ""));
    c.WaitPeerClosed();
  };
  ScriptedServer open(10, stall_first);
  // Due every 50 ms: nine calls fall due while the first is held, and wait for its connection.
  const ProcessResult result =
      RunBench(Args(open.port(), {"--calls", "10", "--rate", "20", "--concurrency", "1"}));
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  const nlohmann::json json = ParseJson(result);
  EXPECT_EQ(json["calls"], 10);
  EXPECT_EQ(json["settings"]["mode"], "open loop at a fixed rate");
  EXPECT_GE(json["latency_ms"]["max"].get<double>(), 500.0);
  // Half the calls were due 250 ms or more before the first answer freed the connection.
  EXPECT_GE(json["latency_ms"]["p50"].get<double>(), 200.0) << json.dump();

  ScriptedServer closed(10, stall_first);
  const nlohmann::json closed_json =
      ParseJson(RunBench(Args(closed.port(), {"--calls", "10", "--concurrency", "1"})));
  EXPECT_EQ(closed_json["calls"], 10);
  EXPECT_GE(closed_json["latency_ms"]["max"].get<double>(), 500.0);
  EXPECT_EQ(closed_json["settings"]["mode"], "closed loop");
}

// The schedule fixes how many calls an open loop makes: rate times duration, whatever the
// threads and however fast the server.
TEST(BenchOpenLoop, MakesRateTimesDurationCallsOverItsThreads) {
  ServeProcess serve;
  const ProcessResult result = RunBench(Args(
      serve.port(), {"--rate", "400", "--duration", "0.25", "--threads", "3", "--expect-echo"}));
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  const nlohmann::json json = ParseJson(result);
  EXPECT_EQ(json["calls"], 100);
  EXPECT_EQ(json["errors"], 0);
  EXPECT_EQ(json["settings"]["threads"], 3);
  EXPECT_EQ(json["settings"]["rate"], 400.0);
}

TEST(BenchThreads, EveryThreadMakesItsShareOfTheCalls) {
  ServeProcess serve({"--log"});
  const ProcessResult result = RunBench(Args(
      serve.port(), {"--calls", "41", "--threads", "4", "--concurrency", "8", "--expect-echo"}));
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(ParseJson(result)["calls"], 41);
  // The server saw each of them.
  std::string line;
  int logged = 0;
  while (logged < 41 && serve.ReadLine(&line)) ++logged;
  EXPECT_EQ(logged, 41);
}

TEST(BenchReport, JsonSaysWhatWasRunAndHoldsTheHistogram) {
  ServeProcess serve;
  const ProcessResult result =
      RunBench(Args(serve.port(), {"--calls", "50", "--concurrency", "2"}));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const nlohmann::json json = ParseJson(result);
  const ProcessResult version = RunBench({"--version"});
  EXPECT_EQ("zorvanetic-bench " + json["version"].get<std::string>() + "\n", version.out);
  const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  EXPECT_TRUE(std::regex_match(json["start"].get<std::string>(), utc)) << json["start"];
  EXPECT_TRUE(std::regex_match(json["end"].get<std::string>(), utc)) << json["end"];
  EXPECT_LE(json["start"].get<std::string>(), json["end"].get<std::string>());
  const nlohmann::json& settings = json["settings"];
  EXPECT_EQ(settings["server"], "127.0.0.1");
  EXPECT_EQ(settings["port"], serve.port());
  EXPECT_EQ(settings["mode"], "closed loop");
  EXPECT_EQ(settings["rate"], nullptr);
  EXPECT_EQ(settings["concurrency"], 2);
  EXPECT_EQ(settings["threads"], 1);
  EXPECT_EQ(settings["calls"], 50);
  EXPECT_EQ(settings["request_bytes"], kWorkedRequest.size());
  EXPECT_EQ(settings["expect_echo"], false);

  const nlohmann::json& l = json["latency_ms"];
  const char* order[] = {"min", "p50", "p90", "p99", "p99.9", "max"};
  for (size_t i = 1; i < std::size(order); ++i) {
    EXPECT_LE(l[order[i - 1]].get<double>(), l[order[i]].get<double>()) << order[i];
  }
  EXPECT_LE(l["min"].get<double>(), l["mean"].get<double>());
  EXPECT_LE(l["mean"].get<double>(), l["max"].get<double>());
  EXPECT_GE(l["stdev"].get<double>(), 0.0);
  // Buckets in order, each no wider than a quarter of its lower bound, holding every call.
  int64_t counted = 0;
  double last_to = 0;
  for (const nlohmann::json& bucket : json["latency_histogram"]) {
    const double from = bucket["from_ms"], to = bucket["to_ms"];
    EXPECT_GE(from, last_to);
    EXPECT_LE(to, from * 1.25 + 1e-6);
    EXPECT_LE(from, l["max"].get<double>());
    last_to = to;
    counted += bucket["calls"].get<int64_t>();
  }
  EXPECT_EQ(counted, 50);
}

TEST(BenchReport, TextHoldsEveryFigureAndTheHistogram) {
  ServeProcess serve;
  const ProcessResult result = RunProcess(
      ToolPath("zorvanetic-bench"), {"--server", "127.0.0.1", "--port", serve.port_text(),
                                     "--calls", "30", "--threads", "2", "--concurrency", "2"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  for (const char* part : {"30 answered, 0 errors", "\ncalls/s ", " min ", " mean ", " stdev ",
                           " p50 ", " p90 ", " p99 ", " p99.9 ", " max ", "\nhistogram "}) {
    EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
  }
  // Each histogram line: a range in milliseconds, a count and a bar; the counts add up.
  const std::regex row(R"(\s+(\d+\.\d{3}) - (\d+\.\d{3})\s+(\d+)  #+)");
  int64_t counted = 0;
  size_t at = result.out.find("\nhistogram ");
  ASSERT_NE(at, std::string::npos);
  at = result.out.find('\n', at + 1) + 1;
  for (size_t end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::smatch match;
    const std::string line = result.out.substr(at, end - at);
    if (!std::regex_match(line, match, row)) break;
    counted += std::stoll(match[3]);
  }
  EXPECT_EQ(counted, 30) << result.out;
}

TEST(BenchUsage, CheckedOptions) {
  const std::string not_a_request =
      ::testing::TempDir() + "bench_not_a_request_" + std::to_string(::getpid());
  std::ofstream(not_a_request, std::ios::binary) << "hello\r\n";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {{"--threads", "3", "--concurrency", "2"}, 2, "--threads must not exceed --concurrency"},
      {{"--threads", "0"}, 2, "--threads"},
      {{"--threads", "257"}, 2, "--threads"},
      {{"--rate", "0"}, 2, "--rate"},
      {{"--rate", "-5"}, 2, "--rate"},
      {{"--rate=", "--calls", "1"}, 2, "--rate"},
      {{"--expect-echo", "--request", not_a_request},
       3,
       "--expect-echo: " + not_a_request + " is not a request whose parameters can be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RawListener listener;
    std::vector<std::string> args = {"--server", "127.0.0.1", "--port",
                                     std::to_string(listener.port())};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult result = RunBench(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_FALSE(listener.Accept(std::chrono::milliseconds(20)).IsOpen()) << "the tool connected";
  }
}

}  // namespace
}  // namespace zorvanetic::testing
