// Verify that a client whose host runs the loop inside boxes and events, posts work for ever or
// destroys the control in the middle of a blocking call sees each answer handled once, never
// waits on the host's work and touches nothing of a destroyed control.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scripted_peer.h"
#include "support/looping_message_box.h"
#include "support/message_box_recorder.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/timer.h"

namespace zorvanetic {
namespace {

using namespace std::chrono_literals;
using testing::AnswerText;
using testing::AwaitFlag;
using testing::kEnd;
using testing::LoopingMessageBox;
using testing::RawConnection;
using testing::RawListener;
using testing::ScriptedPeer;

constexpr double kTimeScale = 0.05;  // a tick lasts 50 ms

// An answer the parser rejects (its ClientPort is no number), so its box is shown.
std::string RejectedAnswer(const std::string& end_line) {
  std::string answer = AnswerText("OK", "", end_line);
  answer.replace(answer.find("ClientPort:1055"), 15, "ClientPort:abc");
  return answer;
}

// Runs the loop for `duration` of real time (timer ticks keep it awake).
void RunFor(platform::EventLoop& loop, std::chrono::milliseconds duration) {
  platform::Timer timer(loop);
  bool done = false;
  timer.Tick.Add([&] { done = true; });
  timer.SetInterval(static_cast<int32_t>(duration.count() / loop.TimeScale()));
  timer.SetEnabled(true);
  loop.WaitUntil([&] { return done; });
}

// While the parser's box is open the answer's last CR LF arrives: it does not run the
// data handler again, so the answer is parsed and announced once and nothing after
// its end joins ReceivedStream.
TEST(ClientReentry, AnswerArrivingWhileItsParsersBoxIsOpenIsHandledOnce) {
  platform::EventLoop loop;
  loop.SetTimeScale(kTimeScale);
  RpcClientSU client(loop);
  std::atomic<bool> box_open{false};
  std::atomic<bool> tail_sent{false};
  const std::string answer = RejectedAnswer("EOMflag:Yes");
  ScriptedPeer peer([&](RawConnection& conn) {
    conn.ReceiveUntil(kEnd);
    conn.Send(answer);
    AwaitFlag(box_open);
    conn.Send("\r\n");
    tail_sent = true;
    conn.WaitPeerClosed();
  });
  LoopingMessageBox box(loop, [&] {
    box_open = true;
    while (!tail_sent) std::this_thread::sleep_for(1ms);
    RunFor(loop, 100ms);  // the CR LF arrives while the box is open
  });
  int returned = 0;
  client.FunctionReturned.Add([&] { ++returned; });
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(peer.port());
  client.SetAnswerTimeOut(100);

  EXPECT_TRUE(client.CallFunction("GetPrice", "Stock"));
  peer.Join();

  EXPECT_EQ(returned, 1);
  EXPECT_EQ(client.ReceivedStream(), answer);
  ASSERT_EQ(box.boxes().size(), 1u);
  EXPECT_EQ(box.boxes()[0].title, "Client ParseReceivedData");
  EXPECT_EQ(box.most_open(), 1);
}

// The call's time-out runs out while the parser's box is open: the call has ended by its
// TimeOut, so closing the box announces nothing more and the call reports the time-out.
TEST(ClientReentry, TimeOutWhileTheParsersBoxIsOpenEndsTheCallOnce) {
  platform::EventLoop loop;
  loop.SetTimeScale(kTimeScale);
  RpcClientSU client(loop);
  ScriptedPeer peer([&](RawConnection& conn) {
    conn.ReceiveUntil(kEnd);
    conn.Send(RejectedAnswer("EOMflag:Yes\r\n"));
    conn.WaitPeerClosed();
  });
  int timed_out = 0;
  LoopingMessageBox box(loop, [&] { loop.WaitUntil([&] { return timed_out > 0; }); });
  int returned = 0;
  client.FunctionReturned.Add([&] { ++returned; });
  client.TimeOut.Add([&] { ++timed_out; });
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(peer.port());
  client.SetAnswerTimeOut(2);

  EXPECT_FALSE(client.CallFunction("GetPrice", "Stock"));
  peer.Join();

  EXPECT_EQ(timed_out, 1);
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(client.FunctionReturnMessage().rfind("I999 - Time out while ", 0), 0u);
  ASSERT_EQ(box.boxes().size(), 1u);
  EXPECT_EQ(box.boxes()[0].title, "Client ParseReceivedData");
}

struct DestroyCase {
  const char* name;
  bool answered;  // the peer answers (FunctionReturned) or stays silent (TimeOut)
  bool in_box;    // destroyed in the parser's box instead of in the event
};

// The header promises that a host may destroy the control inside its events; during a
// blocking call the call must then return false without reading the freed control.
TEST(ClientReentry, HostMayDestroyTheControlDuringABlockingCall) {
  const DestroyCase cases[] = {
      {"in TimeOut", false, false},
      {"in FunctionReturned", true, false},
      {"in the parser's box", true, true},
  };
  for (const DestroyCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::EventLoop loop;
    loop.SetTimeScale(kTimeScale);
    auto client = std::make_unique<RpcClientSU>(loop);
    auto drop = [&] { client.reset(); };
    LoopingMessageBox box(loop, [&] {
      if (c.in_box) drop();
    });
    ScriptedPeer peer([&](RawConnection& conn) {
      conn.ReceiveUntil(kEnd);
      if (c.answered)
        conn.Send(c.in_box ? RejectedAnswer("EOMflag:Yes\r\n") : AnswerText("OK", ""));
      conn.WaitPeerClosed();
    });
    if (!c.in_box) (c.answered ? client->FunctionReturned : client->TimeOut).Add(drop);
    client->SetServerAddress("127.0.0.1");
    client->SetServerListeningPort(peer.port());
    client->SetAnswerTimeOut(c.answered ? 100 : 1);

    EXPECT_FALSE(client->CallFunction("F", "A"));
    EXPECT_EQ(client, nullptr);
    peer.Join();
  }
}

// A host that starts the next call from FunctionReturned of a noWait call gets its
// answer: the old answer's handler up the stack does not hold the new connection.
TEST(ClientReentry, FunctionReturnedMayMakeTheNextCallOnTheSameControl) {
  testing::MessageBoxRecorder boxes;
  platform::EventLoop loop;
  loop.SetTimeScale(kTimeScale);
  RpcClientSU client(loop);
  RawListener listener;
  std::thread peer([&] {
    for (const char* message : {"first", "second"}) {
      RawConnection conn = listener.Accept(10000ms);
      conn.ReceiveUntil(kEnd);
      conn.Send(AnswerText(message, ""));
      conn.WaitPeerClosed();
    }
  });
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(listener.port());
  std::vector<std::string> messages;
  bool nested_result = false;
  client.FunctionReturned.Add([&] {
    messages.push_back(client.FunctionReturnMessage());
    if (messages.size() == 1) {
      client.SetAnswerTimeOut(100);
      nested_result = client.CallFunction();
    }
  });
  client.SetAnswerTimeOut(100);
  ASSERT_TRUE(client.CallFunction(std::nullopt, std::nullopt, true));
  loop.WaitUntil([&] { return messages.size() == 2; });
  peer.join();

  EXPECT_TRUE(nested_result);
  EXPECT_EQ(messages, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(boxes.boxes().empty());
}

struct BusyHostCase {
  const char* name;
  bool answered;
  int32_t answer_time_out;
};

// Host work that posts itself again for ever keeps neither the answer nor the time-out
// waiting: each wait tests its condition after every handler.
TEST(ClientReentry, HostWorkThatPostsItselfDelaysNoCall) {
  const BusyHostCase cases[] = {{"answered", true, 100}, {"timed out", false, 1}};
  for (const BusyHostCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MessageBoxRecorder boxes;
    platform::EventLoop loop;
    loop.SetTimeScale(kTimeScale);
    RpcClientSU client(loop);
    ScriptedPeer peer([&](RawConnection& conn) {
      conn.ReceiveUntil(kEnd);
      if (c.answered) conn.Send(AnswerText("OK", ""));
      conn.WaitPeerClosed();
    });
    bool stop = false;
    std::function<void()> job = [&] {
      if (!stop) loop.Post(job);
    };
    loop.Post(job);
    client.SetServerAddress("127.0.0.1");
    client.SetServerListeningPort(peer.port());
    client.SetAnswerTimeOut(c.answer_time_out);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.CallFunction("F", "A"), c.answered);
    // Answered at once, or timed out after two ticks of 50 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    stop = true;
    loop.Yield();
    peer.Join();
  }
}

}  // namespace
}  // namespace zorvanetic
