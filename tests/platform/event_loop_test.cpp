// Verify that the event loop runs posted work, yields re-entrantly running only what was ready,
// waits without losing wake-ups testing its condition after every handler, and stops only Run().
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_fixture.h"

namespace zorvanetic::testing {
namespace {

TEST(EventLoopTest, YieldRunsReadyWorkAndReturnsWhenNothingIsLeft) {
  EventLoop loop;
  std::vector<int> order;
  loop.Post([&] { order.push_back(1); });
  loop.Post([&] { order.push_back(2); });
  loop.Yield();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  loop.Yield();  // nothing ready: returns at once
  EXPECT_EQ(order.size(), 2u);
}

// Host work that posts itself again each time it runs, for ever.
struct SelfPostingJob {
  explicit SelfPostingJob(EventLoop& l) : loop(l) { loop.Post(Step()); }
  std::function<void()> Step() {
    return [this] {
      ++runs;
      loop.Post(Step());
    };
  }
  EventLoop& loop;
  int runs = 0;
};

// A job that posts itself again is run once per Yield, and work posted by a handler
// the Yield ran waits for the next one.
TEST(EventLoopTest, YieldRunsWhatWasReadyWhenEnteredNotWhatItPosts) {
  EventLoop loop;
  SelfPostingJob job(loop);
  int& job_runs = job.runs;
  bool chained = false;
  loop.Post([&] { loop.Post([&] { chained = true; }); });
  loop.Yield();
  EXPECT_EQ(job_runs, 1);
  EXPECT_FALSE(chained);
  loop.Yield();
  EXPECT_EQ(job_runs, 2);
  EXPECT_TRUE(chained);
}

// At idle, data the system already holds for a socket is delivered by one Yield.
TEST(EventLoopTest, YieldDeliversSocketDataThatIsReady) {
  EventLoop loop;
  RawListener raw;
  Socket socket(loop);
  ASSERT_TRUE(ConnectTo(loop, socket, "127.0.0.1", raw.port()));
  RawConnection peer = raw.Accept();
  Receiver received(socket);
  ASSERT_TRUE(peer.Send("ready"));
  std::this_thread::sleep_for(20ms);
  loop.Yield();
  EXPECT_EQ(received.text, "ready");
}

// The condition is tested after every handler, so a job that posts itself for ever
// cannot keep a wait from seeing what it waits for.
TEST(EventLoopTest, WaitUntilTestsItsConditionAfterEveryHandler) {
  EventLoop loop;
  SelfPostingJob job(loop);
  int& job_runs = job.runs;
  bool flag = false;
  int runs_when_set = 0;
  loop.Post([&] {
    flag = true;
    runs_when_set = job_runs;
  });
  loop.WaitUntil([&] { return flag; });
  EXPECT_EQ(job_runs, runs_when_set);

  Timer timer(loop);
  bool ticked = false;
  timer.Tick.Add([&] { ticked = true; });
  timer.SetInterval(20);
  timer.SetEnabled(true);
  auto start = std::chrono::steady_clock::now();
  loop.WaitUntil([&] { return ticked; });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

// A wait whose owner a handler destroys returns false and never tests again.
TEST(EventLoopTest, WaitForAnOwnerThatAHandlerDestroysReturnsFalse) {
  EventLoop loop;
  struct Owner {
    platform::Lifetime lifetime;
    bool done = false;
  };
  auto owner = std::make_unique<Owner>();
  int tests_after = 0;
  loop.Post([&] { owner.reset(); });
  Owner* watched = owner.get();
  bool result = loop.WaitUntil(
      [&] {
        if (!owner) ++tests_after;
        return watched->done;
      },
      watched->lifetime);
  EXPECT_FALSE(result);
  EXPECT_EQ(tests_after, 0);
  EXPECT_EQ(owner, nullptr);
}

TEST(EventLoopTest, YieldIsReentrantToAnyDepth) {
  EventLoop loop;
  int depth = 0;
  int deepest = 0;
  std::function<void()> nest = [&] {
    ++depth;
    deepest = std::max(deepest, depth);
    if (depth < 5) loop.Post(nest);
    loop.Yield();
    --depth;
  };
  loop.Post(nest);
  loop.Yield();
  EXPECT_EQ(deepest, 5);
  EXPECT_EQ(depth, 0);
}

TEST(EventLoopTest, WaitUntilSeesWorkPostedByTheWaitingHandler) {
  EventLoop loop;
  bool inner_done = false;
  bool outer_done = false;
  loop.Post([&] {
    loop.Post([&] { inner_done = true; });
    loop.WaitUntil([&] { return inner_done; });
    outer_done = true;
  });
  ASSERT_TRUE(WaitFor(
      loop, [&] { return outer_done; }, 2000ms));
}

TEST(EventLoopTest, WaitUntilYieldsOnceEvenWhenTheConditionAlreadyHolds) {
  EventLoop loop;
  bool ran = false;
  loop.Post([&] { ran = true; });
  loop.WaitUntil([] { return true; });
  EXPECT_TRUE(ran);
}

TEST(EventLoopTest, PostFromAnotherThreadWakesABlockedWait) {
  EventLoop loop;
  bool seen = false;
  std::thread other([&] {
    std::this_thread::sleep_for(50ms);
    loop.Post([&] { seen = true; });
  });
  loop.WaitUntil([&] { return seen; });
  other.join();
  EXPECT_TRUE(seen);
}

TEST(EventLoopTest, StopEndsRunAfterTheCurrentHandler) {
  EventLoop loop;
  int after_stop = 0;
  loop.Post([&] {
    loop.Stop();
    ++after_stop;
  });
  loop.Run();
  EXPECT_EQ(after_stop, 1);
}

TEST(EventLoopTest, StopBeforeRunMakesRunReturnAtOnceOnlyOnce) {
  EventLoop loop;
  loop.Stop();
  loop.Run();  // returns: the stop was already requested
  bool ran = false;
  loop.Post([&] {
    ran = true;
    loop.Stop();
  });
  loop.Run();  // the earlier stop is spent: this one runs until the new Stop()
  EXPECT_TRUE(ran);
}

// Stop() from another thread wakes a Run() blocked with nothing to do. Should it not,
// work posted five seconds later ends the run, and the test fails instead of hanging.
TEST(EventLoopTest, StopFromAnotherThreadEndsRun) {
  EventLoop loop;
  std::atomic<bool> stop_called{false}, returned{false}, rescued{false};
  std::thread other([&] {
    std::this_thread::sleep_for(30ms);
    stop_called = true;
    loop.Stop();
    for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(10ms);
    if (returned) return;
    rescued = true;
    loop.Post([&] { loop.Stop(); });
  });
  loop.Run();
  returned = true;
  other.join();
  EXPECT_TRUE(stop_called);  // Run did not end before Stop
  EXPECT_FALSE(rescued);
}

// Stop() called while a handler waits must not break that wait: it goes on
// blocking for its condition, and Run() ends once the handler has returned.
TEST(EventLoopTest, StopDuringAWaitLeavesTheWaitWorking) {
  EventLoop loop;
  Timer timer(loop);
  int ticks = 0;
  timer.Tick.Add([&] { ++ticks; });
  timer.SetInterval(20);
  bool wait_finished = false;
  loop.Post([&] {
    timer.SetEnabled(true);
    loop.Post([&] { loop.Stop(); });
    loop.WaitUntil([&] { return ticks >= 3; });
    wait_finished = true;
  });
  auto start = std::chrono::steady_clock::now();
  loop.Run();
  EXPECT_TRUE(wait_finished);
  EXPECT_GE(ticks, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 55ms);  // the wait was not cut short
  // The loop is still usable afterwards.
  bool later = false;
  loop.Post([&] { later = true; });
  loop.Yield();
  EXPECT_TRUE(later);
}

TEST(EventLoopTest, ScaledShortensIntervals) {
  EventLoop loop;
  EXPECT_EQ(loop.Scaled(1000ms), std::chrono::nanoseconds(1000ms));
  loop.SetTimeScale(0.02);
  EXPECT_DOUBLE_EQ(loop.TimeScale(), 0.02);
  EXPECT_EQ(loop.Scaled(1000ms), std::chrono::nanoseconds(20ms));
  loop.SetTimeScale(0);  // ignored: time cannot stand still
  EXPECT_DOUBLE_EQ(loop.TimeScale(), 0.02);
  loop.SetTimeScale(1e6);  // a huge scale stretches intervals, never wraps them negative
  EXPECT_GT(loop.Scaled(std::chrono::milliseconds(INT32_MAX)), std::chrono::hours(24 * 365));
}

TEST(EventLoopTest, ExceptionFromAHandlerIsReportedOnceAndTheLoopGoesOn) {
  MessageBoxRecorder boxes;
  EventLoop loop;
  platform::Event<int> event("Test Event");
  int second = 0;
  event.Add([](int) { throw Error(ErrorCode::kOverflow); });
  event.Add([&](int value) { second = value; });
  event.Raise(7);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].title, "Test Event");
  EXPECT_EQ(boxes.boxes()[0].text, "Errore n.6: Overflow");
  EXPECT_EQ(second, 7);
}

// A handler that removes a later one (say, because it destroys what that one uses)
// must not have it called in the same raise; one it adds waits for the next raise.
TEST(EventLoopTest, HandlerRemovedDuringARaiseIsNotCalledAgain) {
  platform::Event<> event;
  std::vector<std::string> calls;
  platform::Event<>::Token second = 0;
  event.Add([&] {
    calls.push_back("first");
    event.Remove(second);
    event.Add([&] { calls.push_back("added"); });
  });
  second = event.Add([&] { calls.push_back("second"); });
  event.Add([&] { calls.push_back("third"); });
  event.Raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
  event.Clear();
  event.Add([&] {
    calls.push_back("clears");
    event.Clear();
  });
  event.Add([&] { calls.push_back("cleared"); });
  event.Raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "clears"}));
}

// A handler that destroys the event's owner ends the raise: no later handler runs.
TEST(EventLoopTest, RaiseReportsThatAHandlerDestroyedTheEvent) {
  auto event = std::make_unique<platform::Event<>>();
  std::vector<std::string> calls;
  event->Add([&] {
    calls.push_back("first");
    event.reset();
  });
  event->Add([&] { calls.push_back("second"); });
  EXPECT_FALSE(event->Raise());
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));

  platform::Event<> kept;
  kept.Add([&] { calls.push_back("kept"); });
  EXPECT_TRUE(kept.Raise());
}

TEST(EventLoopTest, PostedWorkThatThrowsIsReportedInsteadOfUnwindingAWait) {
  MessageBoxRecorder boxes;
  EventLoop loop;
  bool after = false;
  loop.Post([] { throw Error(ErrorCode::kTypeMismatch); });
  loop.Post([&] { after = true; });
  loop.WaitUntil([&] { return after; });  // must come back normally
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].title, "Posted work");
  EXPECT_EQ(boxes.boxes()[0].text, "Errore n.13: Type mismatch");
}

}  // namespace
}  // namespace zorvanetic::testing
