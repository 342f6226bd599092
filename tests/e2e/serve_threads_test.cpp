// Verify that zorvanetic-serve --threads N serves from N loops in one process on one port, each
// taking a share of the calls, and that they stop together: all on SIGTERM (exit 0), all when
// one thread fails (exit 1).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/serve_process.h"
#include "support/process.h"
#include "support/raw_socket.h"
#include "support/worked_messages.h"

namespace zorvanetic::testing {
namespace {

std::string Call(uint16_t port) {
  RawConnection client;
  if (!client.Connect("127.0.0.1", port)) return "";
  client.Send(kWorkedRequest);
  return client.ReceiveUntil("EOMflag:Yes\r\n");
}

// The calls each (pid, thread) reports in its exit line of counters.
std::map<std::pair<int64_t, int64_t>, int64_t> ServedByThread(const std::string& err) {
  std::map<std::pair<int64_t, int64_t>, int64_t> served;
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object() || json.value("stats", "") != "exit") continue;
    EXPECT_TRUE(json.contains("thread")) << line;
    served[{json.value("pid", int64_t{0}), json.value("thread", int64_t{0})}] =
        json.value("calls_served", int64_t{-1});
  }
  return served;
}

TEST(ServeThreadsTest, EveryThreadServesAndAllStopOnSigterm) {
  ServeProcess serve({"--threads", "4", "--stats-interval", "86400"});
  // Each call is a connection of its own, which the kernel gives to one of the loops.
  constexpr int kCalls = 200;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_NE(Call(serve.port()).find("FunctionReturnMessage:OK\r\n"), std::string::npos) << i;
  }
  const pid_t pid = serve.process().pid();
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
  const auto served = ServedByThread(serve.process().Stderr());
  ASSERT_EQ(served.size(), 4u) << serve.process().Stderr();
  int64_t total = 0;
  int64_t thread = 0;
  for (const auto& [who, calls] : served) {
    EXPECT_EQ(who.first, pid);
    EXPECT_EQ(who.second, ++thread);
    EXPECT_GT(calls, 0) << "thread " << who.second << " served none";
    total += calls;
  }
  EXPECT_EQ(total, kCalls);
}

TEST(ServeThreadsTest, ThreadsInEachOfSeveralProcesses) {
  ServeProcess serve({"--processes", "2", "--threads", "2", "--stats-interval", "86400"});
  constexpr int kCalls = 200;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_NE(Call(serve.port()).find("FunctionReturnMessage:OK\r\n"), std::string::npos) << i;
  }
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
  const auto served = ServedByThread(serve.process().Stderr());
  ASSERT_EQ(served.size(), 4u) << serve.process().Stderr();
  std::set<int64_t> pids;
  int64_t total = 0;
  for (const auto& [who, calls] : served) {
    pids.insert(who.first);
    EXPECT_GT(calls, 0) << "process " << who.first << " thread " << who.second << " served none";
    total += calls;
  }
  EXPECT_EQ(pids.size(), 2u);
  EXPECT_EQ(total, kCalls);
}

// ZORVANETIC_SERVE_TEST_FAULT_THREAD makes a loop end by itself after its first answer, as a
// thread that fails does; the process then stops the other loops and exits with status 1.
TEST(ServeThreadsTest, AThreadThatFailsStopsTheProcessWithStatusOne) {
  ::setenv("ZORVANETIC_SERVE_TEST_FAULT_THREAD", "2", 1);
  ServeProcess serve({"--threads", "3"});
  ::unsetenv("ZORVANETIC_SERVE_TEST_FAULT_THREAD");
  // Calls until one reaches thread 2 and the process is gone.
  int answered = 0;
  for (int i = 0; i < 2000; ++i) {
    RawConnection client;
    if (!client.Connect("127.0.0.1", serve.port())) break;
    client.Send(kWorkedRequest);
    answered += !client.ReceiveUntil("EOMflag:Yes\r\n").empty();
  }
  EXPECT_GT(answered, 0);
  EXPECT_EQ(serve.Stop(0), 1);  // signal 0: only wait for the exit
  const std::string err = serve.process().Stderr();
  EXPECT_NE(err.find("zorvanetic-serve: thread 2 failed: the test fault"), std::string::npos)
      << err;
  EXPECT_NE(err.find("stopping the others"), std::string::npos) << err;
}

TEST(ServeThreadsTest, PortInUseFailsWithStatusOne) {
  RawListener taken;
  const ProcessResult result = RunProcess(
      ToolPath("zorvanetic-serve"), {"--port", std::to_string(taken.port()), "--threads", "3"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot listen on port"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("listening on port"), std::string::npos) << result.out;
}

TEST(ServeThreadsTest, ThreadCountOutsideOneTo256IsAUsageError) {
  for (const char* count : {"0", "257", "two", "-1", ""}) {
    const ProcessResult result = RunProcess(ToolPath("zorvanetic-serve"),
                                            {"--port", "0", std::string("--threads=") + count});
    EXPECT_EQ(result.exit_code, 2) << count;
    EXPECT_NE(result.err.find("--threads wants a number from 1 to 256"), std::string::npos)
        << result.err;
  }
}

}  // namespace
}  // namespace zorvanetic::testing
