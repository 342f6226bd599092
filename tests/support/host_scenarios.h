#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/serve_process.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/message_box.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::testing {

using namespace std::chrono_literals;

// A host loop of some kind (poll(), GLib, Qt) that drives the library's loop and has a
// timer of its own ticking every 20 ms; the scenarios below run against each kind.
class HostUnderTest {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~HostUnderTest() = default;
  // Runs the host's loop until `done` holds or `limit` has passed; returns `done()`.
  virtual bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;
  // Runs a nested loop of the host's own kind (as its modal dialogs do) until `done`.
  virtual void RunNested(const std::function<bool()>& done) = 0;
  // The host timer's ticks, and the longest gap between two, since ResetTicks().
  virtual int ticks() const = 0;
  virtual Clock::duration longest_gap() const = 0;
  virtual void ResetTicks() = 0;
};

inline constexpr auto kHostTickPeriod = 20ms;
// A tick may come late by a scheduling delay, never by a whole wait of the call's.
inline constexpr auto kLongestTickGap = 150ms;

// A server on the same loop that answers each request after `delay` (a library timer).
struct DelayedServer {
  DelayedServer(platform::EventLoop& loop, int32_t delay_ms, std::string long_value = {})
      : server(loop), timer(loop) {
    server.FunctionRequested.Add([this](int16_t& id) {
      pending.push_back(id);
      timer.SetEnabled(true);
    });
    timer.SetInterval(delay_ms);
    timer.Tick.Add([this, long_value] {
      timer.SetEnabled(false);
      std::vector<int16_t> due;
      due.swap(pending);
      for (int16_t id : due) {
        server.SetFunctionReturnMessage(id, "12.50");
        if (!long_value.empty()) server.SetParameterValue(id, "Note", Variant(long_value));
        server.ReturnFunction(id);
      }
    });
    server.SetServerListeningPort(0);
    server.WaitRequest();
  }
  RpcServerMU server;
  platform::Timer timer;
  std::vector<int16_t> pending;
};

inline void Target(RpcClientSU& client, int32_t port) {
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(port);
  client.SetAnswerTimeOut(10);
  client.ClearParameters();
  client.SetParameterValue("Item", Variant("A-100"));
}

// A blocking call whose answer comes 300 ms later: the host timer goes on ticking on time.
inline void ExpectCallKeepsHostTicking(HostUnderTest& host, RpcClientSU& client, int32_t port) {
  Target(client, port);
  host.ResetTicks();
  const auto start = HostUnderTest::Clock::now();
  ASSERT_TRUE(client.CallFunction("GetPrice", "Stock")) << client.FunctionReturnMessage();
  const auto took = HostUnderTest::Clock::now() - start;
  EXPECT_EQ(client.FunctionReturnMessage(), "12.50");
  EXPECT_GE(took, 290ms);
  EXPECT_GE(host.ticks(), 8);
  EXPECT_LT(host.longest_gap(), kLongestTickGap);
}

inline void ExpectCallToServerOnSameLoop(HostUnderTest& host, platform::EventLoop& loop) {
  DelayedServer server(loop, 300);
  RpcClientSU client(loop);
  ExpectCallKeepsHostTicking(host, client, server.server.BoundPort());
}

inline void ExpectCallToServerInAnotherProcess(HostUnderTest& host, platform::EventLoop& loop) {
  ServeProcess serve({"--message", "12.50", "--delay-ms", "300"});
  RpcClientSU client(loop);
  ExpectCallKeepsHostTicking(host, client, serve.port());
}

// An answer past the client's limit opens the "Client DataArrival" box; the box runs a
// nested loop of the host's kind, in which the host timer goes on ticking, until the
// user closes it; the call then ends by its time-out.
inline void ExpectFailingCallBoxRunsNestedHostLoop(HostUnderTest& host, platform::EventLoop& loop) {
  loop.SetTimeScale(0.2);  // a one-second tick of the call's lasts 200 ms
  DelayedServer server(loop, 10, std::string(200, 'x'));
  RpcClientSU client(loop);
  Target(client, server.server.BoundPort());
  client.SetAnswerTimeOut(2);
  client.SetMaxMessageBytes(64);
  std::vector<std::string> titles;
  int ticks_in_box = 0;
  platform::MessageBoxHandler previous =
      platform::SetMessageBoxHandler([&](std::string_view, std::string_view title) {
        titles.emplace_back(title);
        const int before = host.ticks();
        host.RunNested([&] { return host.ticks() >= before + 5; });  // then the user closes it
        ticks_in_box = host.ticks() - before;
      });
  host.ResetTicks();
  const bool answered = client.CallFunction("GetPrice", "Stock");
  platform::SetMessageBoxHandler(std::move(previous));
  EXPECT_FALSE(answered);
  EXPECT_EQ(client.FunctionReturnMessage(), "I999 - Time out while waiting answer");
  ASSERT_EQ(titles, std::vector<std::string>{"Client DataArrival"});
  EXPECT_GE(ticks_in_box, 5);
  EXPECT_LT(host.longest_gap(), kLongestTickGap);
}

// A call made without waiting, run by the host's own loop: the host destroys the client
// inside its FunctionReturned event.
inline void ExpectControlDestroyedInsideItsEvent(HostUnderTest& host, platform::EventLoop& loop) {
  DelayedServer server(loop, 50);
  auto client = std::make_unique<RpcClientSU>(loop);
  bool destroyed = false;
  client->FunctionReturned.Add([&] {
    EXPECT_EQ(client->FunctionReturnMessage(), "12.50");
    client.reset();
    destroyed = true;
  });
  Target(*client, server.server.BoundPort());
  client->CallFunction("GetPrice", "Stock", true);
  ASSERT_TRUE(host.RunUntil([&] { return destroyed; }, 10000ms));
  // The loop goes on: another call on a new control is answered.
  RpcClientSU next(loop);
  Target(next, server.server.BoundPort());
  EXPECT_TRUE(next.CallFunction("GetPrice", "Stock"));
}

}  // namespace zorvanetic::testing
