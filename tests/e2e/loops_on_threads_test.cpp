// Verify that loops on several threads of one process each serve and call at the same time with
// nothing shared but the port: servers on one port (ReusePort), clients, error boxes and the
// message box handler all in use from every thread at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/message_box.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::testing {
namespace {

constexpr int kLoops = 3;
constexpr int kCallsEach = 150;

struct LoopResult {
  int correct = 0;
  int served = 0;
  bool expired = false;
  std::string failure;
};

TEST(LoopsOnThreadsTest, ServersOnOnePortAndClientsOnEveryThreadAtOnce) {
  // The first server takes a port; the others share it, each on its own thread and loop.
  std::atomic<int32_t> port{0};
  std::atomic<int> listening{0};
  std::atomic<int> finished{0};
  std::atomic<int> left{0};
  std::atomic<int> boxes{0};
  std::atomic<bool> stop_setting{false};
  std::vector<platform::EventLoop*> loops(kLoops, nullptr);
  std::vector<LoopResult> results(kLoops);
  const platform::MessageBoxHandler previous =
      platform::SetMessageBoxHandler([&boxes](std::string_view, std::string_view) { ++boxes; });

  auto run = [&](int index) {
    platform::EventLoop loop;
    RpcServerMU server(loop);
    LoopResult& result = results[index];
    server.FunctionRequested.Add([&server, &result, index](int16_t& id) {
      ++result.served;
      const std::string call = server.GetParameterValue(id, "Call");
      server.ClearParameters(id);
      server.SetParameterValue(id, "Echo", Variant(call));
      server.SetParameterValue(id, "Loop", Variant(std::to_string(index)));
      server.SetFunctionReturnMessage(id, "OK");
      server.ReturnFunction(id);
    });
    server.SetReusePort(true);
    if (index > 0) {
      while (listening.load() == 0) std::this_thread::yield();
      server.SetServerListeningPort(port.load());
    }
    server.WaitRequest();
    port = server.BoundPort();
    ++listening;
    loops[index] = &loop;
    while (listening.load() < kLoops) std::this_thread::yield();

    platform::Timer deadline(loop);
    deadline.Tick.Add([&result] { result.expired = true; });
    deadline.SetInterval(60000);
    deadline.SetEnabled(true);
    RpcClientSU client(loop);
    client.SetServerAddress("127.0.0.1");
    client.SetServerListeningPort(port.load());
    client.SetAnswerTimeOut(20);
    for (int call = 0; call < kCallsEach && !result.expired; ++call) {
      const std::string tag = std::to_string(index) + "/" + std::to_string(call);
      client.ClearParameters();
      client.SetParameterValue("Call", Variant(tag));
      if (client.CallFunction("Echo", "Loops") && client.GetParameterValue("Echo") == tag) {
        ++result.correct;
      } else if (result.failure.empty()) {
        result.failure = tag + ": " + client.FunctionReturnMessage();
      }
      // A box on this thread while the others show theirs.
      if (call % 50 == 0) platform::ShowMessageBox("a box of loop " + tag, "Loops");
    }
    ++finished;
    for (platform::EventLoop* other : loops) other->Post([] {});
    // Serves the calls of the other threads that the kernel gives this server.
    loop.WaitUntil([&] { return result.expired || finished.load() == kLoops; });
    // No loop goes while another thread may still post to it.
    ++left;
    while (left.load() < kLoops) std::this_thread::yield();
  };
  // Another thread sets the handler again and again meanwhile.
  std::thread setter([&] {
    while (!stop_setting) {
      platform::SetMessageBoxHandler([&boxes](std::string_view, std::string_view) { ++boxes; });
    }
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < kLoops; ++i) threads.emplace_back(run, i);
  for (std::thread& t : threads) t.join();
  stop_setting = true;
  setter.join();
  platform::SetMessageBoxHandler(previous);

  int served = 0;
  for (int i = 0; i < kLoops; ++i) {
    EXPECT_FALSE(results[i].expired) << "loop " << i;
    EXPECT_EQ(results[i].correct, kCallsEach) << "loop " << i;
    EXPECT_EQ(results[i].failure, "") << "loop " << i;
    // The kernel spreads the connections over the servers on the port.
    EXPECT_GT(results[i].served, 0) << "loop " << i << " served none";
    served += results[i].served;
  }
  EXPECT_EQ(served, kLoops * kCallsEach);
  EXPECT_EQ(boxes.load(), kLoops * (kCallsEach / 50));
}

}  // namespace
}  // namespace zorvanetic::testing
