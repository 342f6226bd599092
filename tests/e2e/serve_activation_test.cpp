// Verify that zorvanetic-serve started by a service manager serves the listening socket it
// is handed, tells the manager when it is ready and when it stops, and leaves descriptors
// meant for another process alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/service_notify_listener.h"
#include "support/process.h"
#include "support/raw_socket.h"

namespace zorvanetic::testing {
namespace {

constexpr char kActivator[] = "/usr/bin/systemd-socket-activate";

const std::string kRequest =
    "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\nClientHostName:WS01\r\n"
    "ClientApplicationName:Orders\r\nServerAddress:192.0.2.10\r\nServerListeningPort:5000\r\n"
    "ServerApplicationName:Stock\r\nServerFunctionName:GetPrice\r\n"
    "ParameterName(1):Item\r\nParameterValue(1):A-100\r\nEOMflag:Yes\r\n";

// The activator listens a moment after it started: the first call tries until it does.
std::string Call(uint16_t port) {
  RawConnection client;
  EXPECT_TRUE(PollUntil([&] { return client.Connect("127.0.0.1", port); }));
  EXPECT_TRUE(client.Send(kRequest));
  return client.ReceiveUntil("EOMflag:Yes\r\n");
}

bool Answered(const std::string& answer, const std::string& message) {
  return answer.find("FunctionReturnMessage:" + message + "\r\n") != std::string::npos &&
         answer.find("ParameterValue(1):A-100\r\n") != std::string::npos;
}

// zorvanetic-serve under the socket activator, which listens on `port`, starts the server
// at the first connection and hands it the listening socket; the activator passes on no
// environment but what -E names.
std::unique_ptr<BackgroundProcess> Activate(uint16_t port, const std::string& notify_socket,
                                            std::vector<std::string> options) {
  std::vector<std::string> args = {"-l", "127.0.0.1:" + std::to_string(port)};
  if (!notify_socket.empty()) args.insert(args.end(), {"-E", "NOTIFY_SOCKET=" + notify_socket});
  args.push_back(ToolPath("zorvanetic-serve"));
  args.insert(args.end(), options.begin(), options.end());
  return std::make_unique<BackgroundProcess>(kActivator, args);
}

class ServeActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kActivator, X_OK) != 0) {
      GTEST_SKIP() << kActivator << " is not installed (Debian package systemd)";
    }
  }
};

struct NotifyCase {
  const char* name;
  bool abstract_name;
  int processes;
  int threads = 1;  // each loop serves its own copy of the socket handed over
};

class ServeActivationNotifyTest : public ServeActivationTest,
                                  public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(ServeActivationNotifyTest, AnswersTheWaitingCallThenReportsReadyAndStopping) {
  NotifyListener manager(GetParam().abstract_name);
  const uint16_t port = FreeLoopbackPort();
  auto serve =
      Activate(port, manager.Name(),
               {"--message", "Activated", "--processes", std::to_string(GetParam().processes),
                "--threads", std::to_string(GetParam().threads)});
  // The call that wakes the service is the first it answers: no connection is lost
  // between the activator and the server.
  EXPECT_TRUE(Answered(Call(port), "Activated"));
  EXPECT_EQ(manager.Receive(), "READY=1\nSTATUS=listening on port " + std::to_string(port));
  std::string line;
  ASSERT_TRUE(serve->ReadLine(&line));
  EXPECT_EQ(line, "listening on port " + std::to_string(port));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(Answered(Call(port), "Activated")) << i;
  // Ready is said once, by the process the manager started.
  EXPECT_EQ(manager.Receive(std::chrono::milliseconds(200)), "");
  EXPECT_EQ(serve->Stop(SIGTERM), 0);
  EXPECT_EQ(manager.Receive(), "STOPPING=1\nSTATUS=stopping");
}

INSTANTIATE_TEST_SUITE_P(Managers, ServeActivationNotifyTest,
                         ::testing::Values(NotifyCase{"PathSocket", false, 1},
                                           NotifyCase{"AbstractSocket", true, 1},
                                           NotifyCase{"ThreeWorkers", false, 3},
                                           NotifyCase{"ThreeThreads", false, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeActivationTest, ServesWithoutANotifySocketOrWithOneNobodyReads) {
  for (const std::string& notify : {std::string(), ::testing::TempDir() + "zv-nobody-reads"}) {
    const uint16_t port = FreeLoopbackPort();
    auto serve = Activate(port, notify, {});
    EXPECT_TRUE(Answered(Call(port), "OK")) << notify;
    EXPECT_EQ(serve->Stop(SIGTERM), 0) << notify;
  }
}

// Without the activator: the variables as a parent process would leave them.
TEST(ServeHandOverTest, DescriptorsMeantForAnotherProcessAreNotTaken) {
  const ProcessResult result =
      RunProcess("/usr/bin/env", {"LISTEN_PID=1", "LISTEN_FDS=1", ToolPath("zorvanetic-serve")});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("--port is required"), std::string::npos) << result.err;
}

TEST(ServeHandOverTest, AHandedOverDescriptorThatDoesNotListenEndsWithStatusOne) {
  // Descriptor 3 is a file, not a listening socket.
  const ProcessResult result = RunProcess(
      "/bin/sh",
      {"-c", "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" 3</dev/null", ToolPath("zorvanetic-serve")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot serve the listening socket handed over"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace zorvanetic::testing
