// Verify that zorvanetic-serve --stats-interval writes a JSON line of its counters to
// standard error every interval and once at exit, with errors counted by kind.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/serve_process.h"
#include "support/raw_socket.h"

namespace zorvanetic::testing {
namespace {

const std::string kRequest =
    "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\nClientHostName:WS01\r\n"
    "ClientApplicationName:Orders\r\nServerFunctionName:GetPrice\r\n"
    "ParameterName(1):Item\r\nParameterValue(1):A-100\r\nEOMflag:Yes\r\n";

// The lines of `text` that are JSON objects of counters.
std::vector<nlohmann::json> StatsLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Searching back from position 0 can match only at the start of the line, so other text on
    // standard error, such as the error box, is passed over.
    if (line.rfind("{\"stats\":", 0) != 0) continue;
    // parse throws on malformed JSON, so a broken counter line fails the test instead of being
    // skipped.
    lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

TEST(ServeStatsTest, CountsCallsErrorsAndTextEveryIntervalAndAtExit) {
  ServeProcess serve({"--stats-interval", "1", "--max-message-bytes", "1000"});
  // Bytes of all answers received, compared with the server's bytes_out at the end.
  size_t answered = 0;
  for (int i = 0; i < 2; ++i) {
    RawConnection client;
    ASSERT_TRUE(client.Connect("127.0.0.1", serve.port()));
    ASSERT_TRUE(client.Send(kRequest));
    answered += client.ReceiveUntil("EOMflag:Yes\r\n").size();
  }
  {
    // Too large: its connection is dropped and the error counted under its number.
    RawConnection client;
    ASSERT_TRUE(client.Connect("127.0.0.1", serve.port()));
    // The 3000 characters pass the limit of 1000 without an end marker. The send's result is not
    // asserted, as the server may close while data is still on its way.
    client.Send("ZorvanetVersion:1.0\r\nParameterValue(1):" + std::string(3000, 'x'));
    // Reading until the server closes makes sure the error has happened before the test goes on.
    client.ReceiveAll();
  }
  RawConnection open;  // still open when the server stops
  ASSERT_TRUE(open.Connect("127.0.0.1", serve.port()));
  ASSERT_TRUE(open.Send("ZorvanetVersion:1.0\r\n"));
  // Longer than the interval of one second, so at least one interval line is written before the
  // exit line.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  const int pid = serve.process().pid();
  ASSERT_EQ(serve.Stop(SIGTERM), 0);
  const std::string err = serve.process().Stderr();
  // The error box still reaches standard error as before.
  EXPECT_NE(err.find("Server DataArrival: Errore n.40050: "), std::string::npos) << err;

  const std::vector<nlohmann::json> lines = StatsLines(err);
  ASSERT_GE(lines.size(), 2u) << err;
  EXPECT_EQ(lines.front()["stats"], "interval");
  const nlohmann::json& last = lines.back();
  EXPECT_EQ(last["stats"], "exit");
  for (const nlohmann::json& line : lines) {
    for (const char* key : {"time", "pid", "connections_open", "connections_accepted", "requests",
                            "calls_served", "errors", "errors_by_kind", "bytes_in", "bytes_out"}) {
      EXPECT_TRUE(line.contains(key)) << key << " in " << line.dump();
    }
  }
  EXPECT_EQ(last["pid"], pid);
  EXPECT_EQ(last["connections_open"], 1);
  // Two calls, the oversized connection and the open one make four; only the two complete requests
  // count as requests and calls served.
  EXPECT_EQ(last["connections_accepted"], 4);
  EXPECT_EQ(last["requests"], 2);
  EXPECT_EQ(last["calls_served"], 2);
  EXPECT_EQ(last["errors"], 1);
  // The nested braces make the object {"40050":1}, keyed by the error number as a string.
  EXPECT_EQ(last["errors_by_kind"], nlohmann::json({{"40050", 1}}));
  // Two whole requests plus the 21 bytes of the unfinished one, line end included. It is a lower
  // bound because the oversized connection adds however much was read before it was dropped.
  EXPECT_GE(last["bytes_in"].get<size_t>(), 2 * kRequest.size() + 21);
  // Exact, so the dropped and the unfinished connection must have been sent nothing.
  EXPECT_EQ(last["bytes_out"].get<size_t>(), answered);
}

TEST(ServeStatsTest, EachWorkerWritesItsOwnLinesAndTheirCallsAddUp) {
  // With an interval longer than the test, each worker writes its exit line only, which gives two
  // lines in all.
  ServeProcess serve({"--processes", "2", "--stats-interval", "60"});
  constexpr int kCalls = 12;
  for (int i = 0; i < kCalls; ++i) {
    RawConnection client;
    ASSERT_TRUE(client.Connect("127.0.0.1", serve.port()));
    ASSERT_TRUE(client.Send(kRequest));
    client.ReceiveUntil("EOMflag:Yes\r\n");
  }
  ASSERT_EQ(serve.Stop(SIGTERM), 0);
  const std::vector<nlohmann::json> lines = StatsLines(serve.process().Stderr());
  ASSERT_EQ(lines.size(), 2u) << serve.process().Stderr();
  EXPECT_NE(lines[0]["pid"], lines[1]["pid"]);
  EXPECT_EQ(lines[0]["stats"], "exit");
  EXPECT_EQ(lines[1]["stats"], "exit");
  // Only the sum is fixed, since the split is not the test's to choose: 7 and 5 pass, and so do 12
  // and 0.
  EXPECT_EQ(lines[0]["calls_served"].get<int>() + lines[1]["calls_served"].get<int>(), kCalls);
}

TEST(ServeStatsTest, WithoutTheOptionNoCountersAreWritten) {
  ServeProcess serve;
  RawConnection client;
  ASSERT_TRUE(client.Connect("127.0.0.1", serve.port()));
  ASSERT_TRUE(client.Send(kRequest));
  client.ReceiveUntil("EOMflag:Yes\r\n");
  // Stopping first matters: a line written at exit would be missed if standard error were read
  // earlier.
  ASSERT_EQ(serve.Stop(SIGTERM), 0);
  EXPECT_TRUE(StatsLines(serve.process().Stderr()).empty());
}

}  // namespace
}  // namespace zorvanetic::testing
