// Verify that the AnswerTimeOut countdown ends a call with TimeOut at the right tick and step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "scripted_peer.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/timer.h"

namespace zorvanetic {
namespace {

using namespace std::chrono_literals;
using testing::AnswerText;
using testing::AwaitFlag;
using testing::kEnd;
using testing::RawConnection;
using testing::ScriptedPeer;
using testing::UnusedPort;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrefix = "I999 - Time out while ";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A control on a loop whose ticks last `scale` seconds, with its events recorded.
class ClientTimeOut : public ::testing::Test {
 protected:
  void Start(double scale) {
    loop_.SetTimeScale(scale);
    tick_ = scale;
    client_.TimeOut.Add([this] {
      ++timeout_events_;
      timeout_inside_call_ = in_call_;
      message_at_timeout_ = client_.FunctionReturnMessage();
      countdown_.push_back(kTimeOutMark);
    });
    client_.FunctionReturned.Add([this] { ++returned_events_; });
    // Records every new value of the countdown, several times per tick.
    poller_.SetInterval(20);
    poller_.Tick.Add([this] {
      if (timeout_events_ > 0) return;  // the sequence ends with the time-out mark
      int32_t value = client_.AnswerTimeOut();
      if (countdown_.empty() || countdown_.back() != value) countdown_.push_back(value);
      if (on_poll_) on_poll_(value);
    });
    poller_.SetEnabled(true);
  }
  bool Call(std::optional<bool> no_wait = std::nullopt) {
    in_call_ = true;
    bool result = client_.CallFunction(std::nullopt, std::nullopt, no_wait);
    in_call_ = false;
    return result;
  }
  void Target(uint16_t port) {
    client_.SetServerAddress("127.0.0.1");
    client_.SetServerListeningPort(port);
  }
  void WaitForTimeOut() {
    loop_.WaitUntil([this] { return timeout_events_ > 0; });
  }

  static constexpr int32_t kTimeOutMark = 1000000;
  platform::EventLoop loop_;
  RpcClientSU client_{loop_};
  platform::Timer poller_{loop_};
  double tick_ = 1;
  bool in_call_ = false;
  int timeout_events_ = 0;
  int returned_events_ = 0;
  bool timeout_inside_call_ = false;
  std::string message_at_timeout_;
  std::vector<int32_t> countdown_;
  std::function<void(int32_t)> on_poll_;
};

// On the real one-second timer.
TEST_F(ClientTimeOut, WhileConnectingToNothingAfterOneRealSecond) {
  Start(1.0);
  Target(UnusedPort());
  client_.SetAnswerTimeOut(0);
  auto begin = Clock::now();

  EXPECT_FALSE(Call());

  double elapsed = Seconds(Clock::now() - begin);
  EXPECT_GE(elapsed, 0.95);
  EXPECT_LT(elapsed, 5.0);
  EXPECT_EQ(timeout_events_, 1);
  EXPECT_TRUE(timeout_inside_call_);
  EXPECT_EQ(message_at_timeout_, "I999 - Time out while connecting");
  EXPECT_EQ(client_.FunctionReturnMessage(), "I999 - Time out while connecting");
  EXPECT_EQ(client_.AnswerTimeOut(), 0);
}

class ClientTimeOutWaiting : public ClientTimeOut, public ::testing::WithParamInterface<bool> {};

TEST_P(ClientTimeOutWaiting, ForAnAnswerOnTheFourthTick) {
  const bool no_wait = GetParam();
  Start(0.05);
  std::atomic<bool> done{false};
  ScriptedPeer peer([&](RawConnection& c) {
    c.ReceiveUntil(kEnd);
    AwaitFlag(done);
  });
  Target(peer.port());
  client_.SetAnswerTimeOut(3);

  bool result = Call(no_wait);
  EXPECT_EQ(result, no_wait);
  EXPECT_EQ(timeout_events_, no_wait ? 0 : 1);
  WaitForTimeOut();
  done = true;
  peer.Join();

  EXPECT_EQ(timeout_inside_call_, !no_wait);
  EXPECT_EQ(countdown_, (std::vector<int32_t>{3, 2, 1, 0, kTimeOutMark}));
  EXPECT_EQ(client_.FunctionReturnMessage(), "I999 - Time out while waiting answer");
  EXPECT_EQ(client_.AnswerTimeOut(), 0);
  EXPECT_EQ(returned_events_, 0);
}

INSTANTIATE_TEST_SUITE_P(NoWait, ClientTimeOutWaiting, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "NoWait" : "Waiting");
});

// A peer that accepts but never reads: the request cannot all go out.
TEST_F(ClientTimeOut, WhileSendingARequestThePeerNeverReads) {
  Start(0.05);
  std::atomic<bool> done{false};
  ScriptedPeer peer([&](RawConnection&) { AwaitFlag(done); });
  Target(peer.port());
  client_.SetParameterValue("Blob", Variant(std::string(32 << 20, 'x')));
  client_.SetAnswerTimeOut(3);

  EXPECT_FALSE(Call());
  done = true;
  peer.Join();

  EXPECT_EQ(timeout_events_, 1);
  EXPECT_EQ(client_.FunctionReturnMessage(), "I999 - Time out while sending request");
}

TEST_F(ClientTimeOut, CountdownIsOneBudgetLeftOverAfterAnAnswer) {
  Start(0.2);  // wide ticks, so the answer lands well inside the third one
  std::atomic<bool> answer_now{false};
  ScriptedPeer peer([&](RawConnection& c) {
    c.ReceiveUntil(kEnd);
    AwaitFlag(answer_now);
    c.Send(AnswerText("OK", "ParameterName(1):\r\nParameterValue(1):\r\n"));
    c.WaitPeerClosed();
  });
  on_poll_ = [&](int32_t value) {
    if (value == 3) answer_now = true;
  };
  Target(peer.port());
  client_.SetAnswerTimeOut(5);

  EXPECT_TRUE(Call());
  peer.Join();

  EXPECT_EQ(returned_events_, 1);
  EXPECT_EQ(client_.AnswerTimeOut(), 3);
}

TEST_F(ClientTimeOut, NegativeCountdownNeverEndsUntilAHandlerSetsIt) {
  Start(0.05);
  Target(UnusedPort());
  client_.SetAnswerTimeOut(-1);
  bool set = false;
  on_poll_ = [&](int32_t value) {
    if (value == -4 && !set) {
      set = true;
      EXPECT_EQ(timeout_events_, 0);
      client_.SetAnswerTimeOut(2);
      countdown_.clear();
    }
  };

  EXPECT_FALSE(Call());

  EXPECT_TRUE(set);
  EXPECT_EQ(countdown_, (std::vector<int32_t>{2, 1, 0, kTimeOutMark}));
  EXPECT_EQ(client_.FunctionReturnMessage(), "I999 - Time out while connecting");
}

// The lowest countdown stays where it is instead of wrapping round to the highest.
TEST_F(ClientTimeOut, LowestNegativeCountdownDoesNotWrap) {
  Start(0.05);
  Target(UnusedPort());
  client_.SetAnswerTimeOut(INT32_MIN);
  platform::Timer host_timer(loop_);  // a host event some ticks into the call
  host_timer.SetInterval(3500);
  host_timer.Tick.Add([&] {
    host_timer.SetEnabled(false);
    client_.SetAnswerTimeOut(0);
  });
  host_timer.SetEnabled(true);

  EXPECT_FALSE(Call());

  EXPECT_EQ(countdown_, (std::vector<int32_t>{INT32_MIN, 0, kTimeOutMark}));
}

TEST_F(ClientTimeOut, SecondCallRightAfterATimeOutEndsOnItsFirstTick) {
  Start(0.2);
  Target(UnusedPort());
  client_.SetAnswerTimeOut(2);
  EXPECT_FALSE(Call());
  EXPECT_EQ(client_.AnswerTimeOut(), 0);

  auto begin = Clock::now();
  EXPECT_FALSE(Call());
  double ticks = Seconds(Clock::now() - begin) / tick_;

  EXPECT_EQ(timeout_events_, 2);
  EXPECT_GE(ticks, 0.9);
  EXPECT_LT(ticks, 1.75);
}

// Connect refuses a port outside 0..65535 at once: the error text, then, since the
// timer was already counting, the time-out text a few ticks later.
TEST(ClientErrorPath, IsFollowedByTheTimeOut) {
  for (int32_t port : {70000, -1}) {
    SCOPED_TRACE(port);
    platform::EventLoop loop;
    RpcClientSU client(loop);
    loop.SetTimeScale(0.05);
    int timeouts = 0;
    client.TimeOut.Add([&] { ++timeouts; });
    client.SetServerAddress("127.0.0.1");
    client.SetServerListeningPort(port);
    client.SetAnswerTimeOut(1);

    EXPECT_FALSE(client.CallFunction());

    Error invalid_port(ErrorCode::kInvalidPort);
    EXPECT_EQ(client.FunctionReturnMessage(),
              std::string("S").append(std::to_string(invalid_port.Number())) + " - " +
                  invalid_port.Description());
    EXPECT_EQ(timeouts, 0);
    loop.WaitUntil([&] { return timeouts > 0; });
    // No call has reached its connect wait yet, so the step is still empty.
    EXPECT_EQ(client.FunctionReturnMessage(), kPrefix);
    EXPECT_EQ(client.AnswerTimeOut(), 0);
  }
}

}  // namespace
}  // namespace zorvanetic
