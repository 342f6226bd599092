// Verify that a host nested deeper than the loop's limit, as a dialog inside a dialog inside
// handlers is, still has its server's idle clock, its noWait and blocking calls and its waits
// behave as they do near the top of the stack.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/deep_host.h"
#include "support/raw_socket.h"
#include "support/small_stack.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::testing {
namespace {

using namespace std::chrono_literals;
using platform::EventLoop;

constexpr int kPastTheLimit = EventLoop::kMaxNesting + 2;

std::string Request(std::string_view function) {
  std::string text = "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:1\r\n";
  text += "ClientHostName:raw\r\nClientApplicationName:Test\r\nServerAddress:127.0.0.1\r\n";
  text += "ServerListeningPort:0\r\nServerApplicationName:App\r\n";
  text += "ServerFunctionName:" + std::string(function) + "\r\n";
  text += "EOMflag:Yes\r\n";
  return text;
}

void AnswerAtOnce(RpcServerMU& server, int* requests = nullptr) {
  server.FunctionRequested.Add([&server, requests](int16_t& id) {
    if (requests != nullptr) ++*requests;
    server.SetFunctionReturnMessage(id, "OK " + server.ServerFunctionName(id));
    server.ReturnFunction(id);
  });
}

struct Depth {
  const char* name;
  int depth;
};

std::string DepthName(const ::testing::TestParamInfo<Depth>& info) { return info.param.name; }

// A peer that keeps sending a byte every 100 ms (10 ms on the test clock) is never
// silent, however deep the host sits while it sends: its request is announced and
// answered once the host is back.
class IdleClockTest : public ::testing::TestWithParam<Depth> {};

TEST_P(IdleClockTest, APeerThatTricklesWhileTheHostIsDeepIsNotEnded) {
  RunOnSmallStack([depth = GetParam().depth] {
    EventLoop loop;
    loop.SetTimeScale(0.1);  // the idle time-out of 1 s lasts 100 ms
    RpcServerMU server(loop);
    server.SetServerListeningPort(0);
    server.SetIdleTimeOut(1);
    server.WaitRequest();
    int requests = 0;
    AnswerAtOnce(server, &requests);
    RawConnection peer;
    ASSERT_TRUE(peer.Connect("127.0.0.1", static_cast<uint16_t>(server.BoundPort())));
    ASSERT_TRUE(PumpUntil(loop, [&] { return server.OpenConnections() == 1; }));

    const std::string request = Request("Slow");
    constexpr size_t kTrickled = 40;  // 400 ms on the test clock: four time-outs
    std::atomic<size_t> sent{0};
    std::atomic<bool> host_back{false};
    std::thread sender([&] {
      for (size_t i = 0; i < kTrickled; ++i) {
        peer.Send(request.substr(i, 1));
        sent = i + 1;
        std::this_thread::sleep_for(10ms);
      }
      while (!host_back) std::this_thread::sleep_for(1ms);
      peer.Send(request.substr(kTrickled));
    });
    RunNested(loop, depth, [&] {
      EXPECT_EQ(loop.Nesting(), depth);
      EXPECT_TRUE(PumpUntil(loop, [&] { return sent == kTrickled; }));
    });
    host_back = true;
    EXPECT_TRUE(PumpUntil(loop, [&] { return requests == 1; }));
    sender.join();
    const std::string answer = peer.ReceiveUntil("EOMflag:Yes\r\n", 2000ms);
    EXPECT_NE(answer.find("FunctionReturnMessage:OK Slow"), std::string::npos) << answer;
  });
}

INSTANTIATE_TEST_SUITE_P(Depths, IdleClockTest,
                         ::testing::Values(Depth{"Three", 3}, Depth{"PastTheLimit", kPastTheLimit}),
                         DepthName);

// A server on a loop of its own thread, as another program's would be.
class ServerOnAnotherLoop {
 public:
  ServerOnAnotherLoop() {
    thread_ = std::thread([this] {
      EventLoop loop;
      RpcServerMU server(loop);
      server.SetServerListeningPort(0);
      server.WaitRequest();
      AnswerAtOnce(server);
      loop_ = &loop;
      port_ = server.BoundPort();
      loop.Run();
      loop_ = nullptr;
    });
    while (port_ == 0) std::this_thread::sleep_for(1ms);
  }
  ~ServerOnAnotherLoop() {
    loop_.load()->Stop();
    thread_.join();
  }
  int32_t port() const { return port_; }

 private:
  std::thread thread_;
  std::atomic<EventLoop*> loop_{nullptr};
  std::atomic<int32_t> port_{0};
};

struct Call {
  const char* name;
  int depth;
  bool same_loop;  // the server runs on the caller's loop, else on another thread's
};

std::string CallName(const ::testing::TestParamInfo<Call>& info) { return info.param.name; }

// A noWait call returns once its request has gone; the answer that comes at once is
// raised as FunctionReturned at any depth, not held until the call's time-out.
class DeepNoWaitCallTest : public ::testing::TestWithParam<Call> {};

TEST_P(DeepNoWaitCallTest, TheAnswerIsRaisedBeforeTheTimeOut) {
  RunOnSmallStack([param = GetParam()] {
    EventLoop loop;
    std::unique_ptr<ServerOnAnotherLoop> remote;
    RpcServerMU local(loop);
    int32_t port;
    if (param.same_loop) {
      local.SetServerListeningPort(0);
      local.WaitRequest();
      AnswerAtOnce(local);
      port = local.BoundPort();
    } else {
      remote = std::make_unique<ServerOnAnotherLoop>();
      port = remote->port();
    }
    RpcClientSU client(loop);
    client.SetServerAddress("127.0.0.1");
    client.SetServerListeningPort(port);
    client.SetAnswerTimeOut(3);
    int returned = 0;
    int timed_out = 0;
    client.FunctionReturned.Add([&] { ++returned; });
    client.TimeOut.Add([&] { ++timed_out; });
    RunNested(loop, param.depth, [&] {
      ASSERT_TRUE(client.CallFunction("Quick", "App", true));
      EXPECT_TRUE(PumpUntil(loop, [&] { return returned + timed_out > 0; }));
      EXPECT_EQ(loop.Nesting(), param.depth);
    });
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(timed_out, 0);
    EXPECT_EQ(client.FunctionReturnMessage(), "OK Quick");
  });
}

INSTANTIATE_TEST_SUITE_P(Servers, DeepNoWaitCallTest,
                         ::testing::Values(Call{"SameLoopAtThree", 3, true},
                                           Call{"SameLoopPastTheLimit", kPastTheLimit, true},
                                           Call{"OtherLoopPastTheLimit", kPastTheLimit, false}),
                         CallName);

// A blocking call made from a deep handler to a server on the same loop gets its answer:
// the server's connection, accepted while the client waits, is delivered meanwhile.
class DeepBlockingCallTest : public ::testing::TestWithParam<Call> {};

TEST_P(DeepBlockingCallTest, TheServerOnTheSameLoopAnswers) {
  RunOnSmallStack([param = GetParam()] {
    EventLoop loop;
    RpcServerMU server(loop);
    server.SetServerListeningPort(0);
    server.WaitRequest();
    AnswerAtOnce(server);
    RpcClientSU client(loop);
    client.SetServerAddress("127.0.0.1");
    client.SetServerListeningPort(server.BoundPort());
    client.SetAnswerTimeOut(3);
    int timed_out = 0;
    client.TimeOut.Add([&] { ++timed_out; });
    bool answered = false;
    const auto start = std::chrono::steady_clock::now();
    RunNested(loop, param.depth, [&] {
      answered = client.CallFunction("Deep", "App");
      // A second call on the same client from the same depth is answered too.
      answered = answered && client.CallFunction("Again", "App");
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(timed_out, 0);
    EXPECT_EQ(client.FunctionReturnMessage(), "OK Again");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  });
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepBlockingCallTest,
                         ::testing::Values(Call{"AtTheLimit", EventLoop::kMaxNesting, true},
                                           Call{"PastTheLimit", kPastTheLimit, true},
                                           Call{"FarPastTheLimit", 3 * EventLoop::kMaxNesting,
                                                true}),
                         CallName);

// Fifty connections whose requests are all ready at once: a wait for the first request
// returns once it is announced, before the others are read; one Yield then runs the rest,
// as it runs everything the system reported ready.
TEST(DeepNestingTest, WaitUntilTestsItsConditionAfterEachConnectionsEvents) {
  EventLoop loop;
  RpcServerMU server(loop);
  server.SetServerListeningPort(0);
  server.WaitRequest();
  int requests = 0;
  server.FunctionRequested.Add([&](int16_t&) { ++requests; });  // answered later
  constexpr int kPeers = 50;
  std::vector<RawConnection> peers(kPeers);
  for (RawConnection& peer : peers) {
    ASSERT_TRUE(peer.Connect("127.0.0.1", static_cast<uint16_t>(server.BoundPort())));
  }
  ASSERT_TRUE(PumpUntil(loop, [&] { return server.OpenConnections() == kPeers; }));
  for (RawConnection& peer : peers) ASSERT_TRUE(peer.Send(Request("Ready")));
  std::this_thread::sleep_for(100ms);  // every request is in the kernel before the wait
  loop.WaitUntil([&] { return requests > 0; });
  EXPECT_EQ(requests, 1);
  loop.Yield();
  EXPECT_EQ(requests, kPeers);
}

}  // namespace
}  // namespace zorvanetic::testing
