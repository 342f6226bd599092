// Verify that the timer ticks every interval while enabled, never while disabled, without drift.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/platform_fixture.h"

namespace zorvanetic::testing {
namespace {

using Clock = std::chrono::steady_clock;

TEST(TimerTest, TicksNTimesInNIntervalsOnTheRealClock) {
  EventLoop loop;
  Timer timer(loop);
  std::vector<Clock::time_point> ticks;
  timer.Tick.Add([&] { ticks.push_back(Clock::now()); });
  timer.SetInterval(20);
  auto enabled_at = Clock::now();
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  ASSERT_TRUE(WaitFor(loop, [&] { return ticks.size() >= 25; }));
  // The first tick comes one interval after enabling, not before.
  EXPECT_GE(ticks[0] - enabled_at, 20ms);
  // No drift: tick n comes about n intervals after enabling, not n intervals plus
  // n times the handling delay.
  EXPECT_GE(ticks[24] - enabled_at, 500ms);
  EXPECT_LT(ticks[24] - enabled_at, 700ms);
}

TEST(TimerTest, TimeScaleShortensTheInterval) {
  EventLoop loop;
  loop.SetTimeScale(0.01);
  Timer timer(loop);
  int ticks = 0;
  timer.Tick.Add([&] { ++ticks; });
  timer.SetInterval(1000);  // lasts 10 ms
  auto start = Clock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitFor(loop, [&] { return ticks >= 10; }));
  EXPECT_GE(Clock::now() - start, 100ms);
  EXPECT_LT(Clock::now() - start, 1000ms);
}

TEST(TimerTest, DisablingStopsAtOnceAndDropsATickAlreadyDue) {
  EventLoop loop;
  Timer timer(loop);
  int ticks = 0;
  timer.Tick.Add([&] { ++ticks; });
  timer.SetInterval(5);
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitFor(loop, [&] { return ticks >= 1; }));
  // Let the next deadline pass without running the loop, so its tick is due.
  std::this_thread::sleep_for(20ms);
  timer.SetEnabled(false);
  int at_disable = ticks;
  bool done = false;
  Timer other(loop);
  other.Tick.Add([&] { done = true; });
  other.SetInterval(60);
  other.SetEnabled(true);
  loop.WaitUntil([&] { return done; });
  EXPECT_EQ(ticks, at_disable);
}

TEST(TimerTest, NeverTicksWithIntervalZeroOrWhileNeverEnabled) {
  EventLoop loop;
  Timer zero(loop);
  Timer idle(loop);
  int ticks = 0;
  zero.Tick.Add([&] { ++ticks; });
  idle.Tick.Add([&] { ++ticks; });
  zero.SetEnabled(true);
  idle.SetInterval(1);
  EXPECT_FALSE(WaitFor(
      loop, [&] { return ticks > 0; }, 50ms));
}

TEST(TimerTest, HandlerMayDisableReenableOrDestroyItsTimer) {
  EventLoop loop;
  auto timer = std::make_unique<Timer>(loop);
  timer->SetInterval(2);
  int ticks = 0;
  timer->Tick.Add([&] {
    ++ticks;
    if (ticks == 1) {
      timer->SetEnabled(false);
      timer->SetEnabled(true);  // restarts the count
    } else if (ticks == 3) {
      timer.reset();
    }
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(WaitFor(loop, [&] { return timer == nullptr; }));
  EXPECT_FALSE(WaitFor(
      loop, [&] { return ticks > 3; }, 30ms));
}

// A tick handler that waits is not entered again by its own timer: the tick that
// came meanwhile is raised once the handler has returned, and a handler that
// disables the timer sees no more ticks.
TEST(TimerTest, TickHandlerThatWaitsGetsTheNextTickOnlyAfterItReturns) {
  EventLoop loop;
  Timer timer(loop);
  Timer other(loop);
  int other_ticks = 0;
  other.Tick.Add([&] { ++other_ticks; });
  timer.SetInterval(10);
  other.SetInterval(35);
  int depth = 0;
  int max_depth = 0;
  int ticks = 0;
  timer.Tick.Add([&] {
    ++ticks;
    ++depth;
    max_depth = std::max(max_depth, depth);
    if (ticks == 1) {
      other.SetEnabled(true);
      loop.WaitUntil([&] { return other_ticks > 0; });  // several of our ticks fall due meanwhile
      EXPECT_EQ(ticks, 1);
    } else {
      timer.SetEnabled(false);
    }
    --depth;
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitFor(loop, [&] { return !timer.Enabled(); }));
  EXPECT_EQ(ticks, 2);  // the held ticks come as one
  EXPECT_EQ(max_depth, 1);
  EXPECT_FALSE(WaitFor(
      loop, [&] { return ticks > 2; }, 50ms));
}

TEST(TimerTest, ChangingTheIntervalRestartsTheCount) {
  EventLoop loop;
  Timer timer(loop);
  std::vector<Clock::time_point> ticks;
  timer.Tick.Add([&] { ticks.push_back(Clock::now()); });
  timer.SetInterval(500);
  timer.SetEnabled(true);
  auto changed_at = Clock::now();
  timer.SetInterval(30);
  EXPECT_EQ(timer.Interval(), 30);
  ASSERT_TRUE(WaitFor(loop, [&] { return !ticks.empty(); }));
  EXPECT_GE(ticks[0] - changed_at, 30ms);
  EXPECT_LT(ticks[0] - changed_at, 400ms);
}

// A control disables and enables its timer again for every call: each enable starts
// a whole interval, whatever the wait of the earlier one still pending would say.
TEST(TimerTest, EnablingAgainStartsAWholeIntervalEachTime) {
  EventLoop loop;
  Timer timer(loop);
  std::vector<Clock::time_point> ticks;
  timer.Tick.Add([&] { ticks.push_back(Clock::now()); });
  timer.SetInterval(60);
  Clock::time_point enabled_at;
  for (int round = 0; round < 5; ++round) {
    enabled_at = Clock::now();
    timer.SetEnabled(true);
    // Part of an interval passes, then the timer is off again before it ticks.
    Timer pause(loop);
    bool paused = false;
    pause.Tick.Add([&] { paused = true; });
    pause.SetInterval(25);
    pause.SetEnabled(true);
    ASSERT_TRUE(WaitFor(loop, [&] { return paused; }));
    if (round < 4) timer.SetEnabled(false);
  }
  ASSERT_TRUE(WaitFor(loop, [&] { return !ticks.empty(); }));
  EXPECT_GE(ticks[0] - enabled_at, 60ms);
  // Disabled, it stays silent even though a wait it left may still expire.
  timer.SetEnabled(false);
  const size_t at_disable = ticks.size();
  Timer later(loop);
  bool done = false;
  later.Tick.Add([&] { done = true; });
  later.SetInterval(150);
  later.SetEnabled(true);
  ASSERT_TRUE(WaitFor(loop, [&] { return done; }));
  EXPECT_EQ(ticks.size(), at_disable);
}

}  // namespace
}  // namespace zorvanetic::testing
