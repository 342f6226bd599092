// Verify that a loop driven from a poll() loop of the host's own, through its backend descriptor,
// its next time-out and Yield(), delivers posted work, timer ticks and socket events, sleeps when
// idle, and keeps the host's loop running through nested waits and boxes.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform_fixture.h"
#include "support/poll_host.h"
#include "zorvanetic/platform/message_box.h"

namespace zorvanetic::testing {
namespace {

bool Readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(ForeignLoopTest, IdleLoopGivesNoTimeOutAndAQuietDescriptor) {
  EventLoop loop;
  TestListener listener(loop);  // a socket watched, nothing to do
  Timer stopped(loop);
  stopped.SetInterval(10);
  const int fd = loop.BackendFd();
  EXPECT_EQ(loop.BackendFd(), fd);  // the same descriptor for the loop's life
  loop.Yield();
  EXPECT_EQ(loop.NextTimeoutMs(), -1);
  EXPECT_FALSE(Readable(fd, 300));
}

TEST(ForeignLoopTest, WorkPostedFromAnotherThreadWakesTheHost) {
  EventLoop loop;
  const int fd = loop.BackendFd();
  loop.Yield();
  std::atomic<int> runs{0};
  std::thread poster([&] {
    std::this_thread::sleep_for(50ms);
    loop.Post([&] { ++runs; });
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Readable(fd, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  poster.join();
  loop.Yield();
  EXPECT_EQ(runs.load(), 1);
  // Spent: the host may sleep again.
  EXPECT_FALSE(Readable(fd, 0));
  EXPECT_EQ(loop.NextTimeoutMs(), -1);
  // A second post after the pass wakes it again.
  std::thread again([&] { loop.Post([&] { ++runs; }); });
  again.join();
  EXPECT_TRUE(Readable(fd, 5000));
  loop.Yield();
  EXPECT_EQ(runs.load(), 2);
}

// Work a handler queues needs no descriptor event: the time-out says so.
TEST(ForeignLoopTest, WorkQueuedByAHandlerMakesTheTimeOutZero) {
  EventLoop loop;
  loop.BackendFd();
  bool second = false;
  loop.Post([&] { loop.Post([&] { second = true; }); });
  loop.Yield();
  EXPECT_FALSE(second);
  EXPECT_EQ(loop.NextTimeoutMs(), 0);
  loop.Yield();
  EXPECT_TRUE(second);
}

TEST(ForeignLoopTest, TimerTicksComeOnTheTimeOutWithoutSpuriousWakeUps) {
  EventLoop loop;
  PollHost host(loop, 10000ms);  // the host's own timer stays out of the way
  Timer timer(loop);
  int ticks = 0;
  timer.Tick.Add([&] { ++ticks; });
  timer.SetInterval(100);
  timer.SetEnabled(true);
  const int timeout = loop.NextTimeoutMs();
  EXPECT_GT(timeout, 0);
  EXPECT_LE(timeout, 100);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.RunUntil([&] { return ticks >= 3; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
  // A few wake-ups per tick at most: none that find nothing due, over and over.
  EXPECT_LE(host.iterations(), 3 * 3);
}

TEST(ForeignLoopTest, SocketEventsReachHandlersThroughTheHostLoop) {
  EventLoop loop;
  PollHost host(loop, 10000ms);
  TestListener listener(loop);
  RawConnection peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", listener.port()));
  ASSERT_TRUE(host.RunUntil([&] { return listener.count() == 1; }));
  Receiver receiver(listener.accepted(0));
  ASSERT_TRUE(peer.Send("hello"));
  ASSERT_TRUE(host.RunUntil([&] { return receiver.text == "hello"; }));
  listener.accepted(0).SendData("back");
  EXPECT_EQ(peer.ReceiveSome(), "back");
  peer.Close();
  EXPECT_TRUE(host.RunUntil([&] { return receiver.closes == 1; }));
}

// A handler that waits, as a blocking call does, runs the host's loop: the host's timer
// goes on ticking on time meanwhile, and what the wait needs arrives through it.
TEST(ForeignLoopTest, NestedWaitRunsTheHostLoop) {
  EventLoop loop;
  PollHost host(loop, 20ms);
  TestListener listener(loop);
  RawConnection peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", listener.port()));
  ASSERT_TRUE(host.RunUntil([&] { return listener.count() == 1; }));
  Receiver receiver(listener.accepted(0));
  bool waited = false;
  int ticks_during_wait = -1;
  loop.Post([&] {
    host.ResetTicks();
    std::thread sender([&] {
      std::this_thread::sleep_for(300ms);
      peer.Send("late");
    });
    loop.WaitUntil([&] { return receiver.text == "late"; });
    sender.join();
    ticks_during_wait = host.ticks();
    waited = true;
  });
  ASSERT_TRUE(host.RunUntil([&] { return waited; }));
  EXPECT_GE(ticks_during_wait, 10);
  EXPECT_LT(host.longest_gap(), 150ms);
}

// A box runs a nested host loop until it is closed; a wait inside it still gets its
// events, and the box closes from a host timer tick.
TEST(ForeignLoopTest, BoxRunsANestedHostLoop) {
  EventLoop loop;
  PollHost host(loop, 20ms);
  TestListener listener(loop);
  RawConnection peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", listener.port()));
  ASSERT_TRUE(host.RunUntil([&] { return listener.count() == 1; }));
  Receiver receiver(listener.accepted(0));
  int box_depth = 0;
  platform::MessageBoxHandler previous =
      platform::SetMessageBoxHandler([&](std::string_view, std::string_view) {
        box_depth = loop.Nesting();
        const int closes_at = host.ticks() + 5;
        host.RunUntil([&] { return host.ticks() >= closes_at; });  // the user closes it
      });
  bool done = false;
  loop.Post([&] {
    platform::ShowMessageBox("text", "title");
    done = true;
  });
  ASSERT_TRUE(peer.Send("during the box"));
  ASSERT_TRUE(host.RunUntil([&] { return done; }));
  platform::SetMessageBoxHandler(std::move(previous));
  EXPECT_GE(box_depth, 1);
  EXPECT_EQ(receiver.text, "during the box");
}

}  // namespace
}  // namespace zorvanetic::testing
