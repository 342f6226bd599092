// Verify that zorvanetic-serve --processes N runs N worker processes on one port, that the
// kernel spreads connections over them, and that they stop together: all on SIGTERM to the
// first process (exit 0), the others when one dies (exit 1).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/serve_process.h"
#include "support/process.h"
#include "support/raw_socket.h"
#include "support/worked_messages.h"

namespace zorvanetic::testing {
namespace {

std::vector<pid_t> Children(pid_t parent) {
  // The kernel lists the children started by one thread here; the main thread's ID equals the
  // process ID, hence the same number twice. If the file cannot be opened, the result is empty.
  std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
  std::vector<pid_t> children;
  pid_t pid;
  while (list >> pid) children.push_back(pid);
  return children;
}

int OpenDescriptors(pid_t pid) {
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  // The directory has one entry per open descriptor. The leading dot excludes "." and "..".
  int count = 0;
  while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

// Signal 0 delivers nothing and just tests whether the process exists. One that has ended but is
// not yet reaped still exists, which is why the callers poll.
bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::string Call(uint16_t port) {
  RawConnection client;
  if (!client.Connect("127.0.0.1", port)) return "";
  client.Send(kWorkedRequest);
  return client.ReceiveUntil("EOMflag:Yes\r\n");
}

TEST(ServeProcessesTest, WorkersShareThePortAndStopTogetherOnSigterm) {
  ServeProcess serve({"--processes", "3"});
  // This is read once, without polling, so the test relies on the workers having been started
  // before the listening line is printed.
  const std::vector<pid_t> workers = Children(serve.process().pid());
  ASSERT_EQ(workers.size(), 3u);
  // An accepted connection costs its worker one descriptor, so growth over this baseline counts
  // the connections it holds. It must be taken before the first client connects.
  std::vector<int> before;
  for (pid_t worker : workers) before.push_back(OpenDescriptors(worker));

  // Idle connections land on every worker: each holds some of them.
  std::vector<RawConnection> idle(60);
  for (RawConnection& c : idle) ASSERT_TRUE(c.Connect("127.0.0.1", serve.port()));
  // Connect can succeed while the connection still waits in the kernel's queue, so the sum of 60
  // is polled for.
  EXPECT_TRUE(PollUntil([&] {
    int taken = 0;
    for (size_t i = 0; i < workers.size(); ++i) taken += OpenDescriptors(workers[i]) - before[i];
    return taken == 60;
  }));
  // If the 60 connections spread evenly at random, the chance that one of three workers gets none
  // is about 3 * (2/3)^60, less than one in a billion.
  for (size_t i = 0; i < workers.size(); ++i) {
    EXPECT_GT(OpenDescriptors(workers[i]), before[i]) << "worker " << i << " took none";
  }
  // The idle connections stay open meanwhile, so this also shows that they do not hold up new
  // calls.
  for (int i = 0; i < 20; ++i) {
    EXPECT_NE(Call(serve.port()).find("FunctionReturnMessage:OK\r\n"), std::string::npos) << i;
  }

  EXPECT_EQ(serve.Stop(SIGTERM), 0);
  // The workers are not children of the test, so their end is seen through their process IDs.
  for (pid_t worker : workers) EXPECT_TRUE(PollUntil([&] { return Gone(worker); })) << worker;
}

// Lines longer than a pipe takes in one write, from several workers at once, each
// arrive whole on the standard output the workers share.
TEST(ServeProcessesTest, LogLinesOfWorkersDoNotInterleave) {
  // With --clear the answers come without the parameters, so the long values are not sent back.
  ServeProcess serve({"--processes", "4", "--log", "--clear"});
  constexpr int kCalls = 40;
  std::vector<std::string> items;
  std::vector<RawConnection> clients(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    // The number at the end keeps values with the same letter apart: i = 2 and i = 28 both use 'c'
    // but end in "c2" and "c28".
    items.push_back(std::string(30000, static_cast<char>('a' + i % 26)) + std::to_string(i));
    std::string request = kWorkedRequest;
    request.replace(request.find("A-100"), 5, items.back());
    ASSERT_TRUE(clients[i].Connect("127.0.0.1", serve.port()));
    clients[i].Send(request);
  }
  std::vector<int> logged(kCalls, 0);
  // The workers write in no fixed order, so a line is matched against the whole list of values and
  // not against one expected client.
  for (int line_number = 0; line_number < kCalls; ++line_number) {
    std::string line;
    ASSERT_TRUE(serve.ReadLine(&line)) << line_number;
    EXPECT_TRUE(line.starts_with("{\"RequestID\":") && line.ends_with("]]}")) << line_number;
    for (int i = 0; i < kCalls; ++i) {
      // The closing quote belongs to the search text; without it "c2" would also be found in the
      // line that holds "c28".
      logged[i] += line.find("[\"Item\",\"" + items[i] + "\"]") != std::string::npos;
    }
  }
  // A count of exactly one per value rules out lines that were lost as well as lines written
  // twice.
  EXPECT_EQ(logged, std::vector<int>(kCalls, 1));
  // Each answer goes once its line is logged.
  for (RawConnection& client : clients) {
    EXPECT_NE(client.ReceiveUntil("EOMflag:Yes\r\n"), "");
  }
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

TEST(ServeProcessesTest, AWorkerThatDiesStopsTheOthers) {
  ServeProcess serve({"--processes", "2"});
  const std::vector<pid_t> workers = Children(serve.process().pid());
  ASSERT_EQ(workers.size(), 2u);
  ::kill(workers[0], SIGKILL);
  // The first process gets no signal here, so its exit with 1 has to come from noticing the dead
  // worker.
  EXPECT_EQ(serve.Stop(0), 1);  // signal 0: only wait for the exit
  EXPECT_NE(serve.process().Stderr().find("was killed by"), std::string::npos)
      << serve.process().Stderr();
  EXPECT_TRUE(PollUntil([&] { return Gone(workers[1]); }));
}

TEST(ServeProcessesTest, PortInUseFailsWithStatusOne) {
  // The listener lives to the end of the test and so keeps the port taken while the tool tries it.
  RawListener taken;
  const ProcessResult result = RunProcess(
      ToolPath("zorvanetic-serve"), {"--port", std::to_string(taken.port()), "--processes", "2"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot listen on port"), std::string::npos) << result.err;
}

TEST(ServeProcessesTest, ProcessCountOutsideOneTo256IsAUsageError) {
  // 0 and 257 are the nearest numbers outside the range. Status 2 marks a wrong command line,
  // against 1 for a port that cannot be opened.
  for (const char* count : {"0", "257", "two", "-1"}) {
    const ProcessResult result =
        RunProcess(ToolPath("zorvanetic-serve"), {"--port", "0", "--processes", count});
    EXPECT_EQ(result.exit_code, 2) << count;
    EXPECT_NE(result.err.find("--processes wants a number from 1 to 256"), std::string::npos)
        << result.err;
  }
}

}  // namespace
}  // namespace zorvanetic::testing
