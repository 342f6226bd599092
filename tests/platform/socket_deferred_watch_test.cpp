// Verify that a client connection the loop has not added to its epoll set yet misses
// nothing: a wait that names it gets its data, its peer's close and its connect's end, a
// wait that does not name it (or a Yield) gets them too, and what else the loop has (a
// post from another thread, a timer, another connection) is not held up meanwhile.
#include <atomic>
#include <string>
#include <thread>

#include "platform/platform_fixture.h"
#include "platform/socket/send_on_connect.h"
#include "support/raw_socket.h"
#include "zorvanetic/platform/lifetime.h"

namespace zorvanetic::testing {
namespace {

using platform::Lifetime;

// A connection whose first text went out with its connect, and its peer's end.
struct Connected {
  explicit Connected(EventLoop& loop) : socket(loop), receiver(socket) {
    socket.SetRemoteHost("127.0.0.1");
    socket.SetRemotePort(peer.port());
    socket.Connect();
    loop.WaitUntil([&] { return platform::CanSendOnConnect(socket); });
    platform::SendOnConnect(socket, "hello\r\n");
    accepted = peer.Accept();
  }
  RawListener peer;
  Socket socket;
  Receiver receiver;
  RawConnection accepted;
};

// Waits as a control's call does: naming its socket, ended by a guard timer.
bool WaitNaming(EventLoop& loop, Socket& socket, const std::function<bool()>& condition) {
  Lifetime owner;
  Timer guard(loop);
  bool expired = false;
  guard.Tick.Add([&] { expired = true; });
  guard.SetInterval(5000);
  guard.SetEnabled(true);
  loop.WaitUntil([&] { return expired || condition(); }, owner, {&socket});
  return condition();
}

TEST(SocketDeferredWatchTest, WaitNamingTheSocketGetsItsDataAndItsClose) {
  EventLoop loop;
  Connected c(loop);
  ASSERT_TRUE(c.accepted.IsOpen());
  EXPECT_EQ(c.accepted.ReceiveUntil("\r\n"), "hello\r\n");
  std::thread answer([&] {
    std::this_thread::sleep_for(50ms);
    c.accepted.Send("answer\r\n");
    std::this_thread::sleep_for(50ms);
    c.accepted.Close();
  });
  EXPECT_TRUE(WaitNaming(loop, c.socket, [&] { return c.receiver.text == "answer\r\n"; }));
  EXPECT_TRUE(WaitNaming(loop, c.socket, [&] { return c.receiver.closes == 1; }));
  answer.join();
  EXPECT_EQ(c.socket.StateKind(), SocketState::kClosing);
  EXPECT_EQ(c.receiver.arrivals, 1);
}

TEST(SocketDeferredWatchTest, WaitsThatDoNotNameTheSocketGetItsEventsToo) {
  EventLoop loop;
  Connected c(loop);
  ASSERT_TRUE(c.accepted.IsOpen());
  ASSERT_TRUE(c.accepted.Send("one\r\n"));
  EXPECT_TRUE(WaitFor(loop, [&] { return c.receiver.text == "one\r\n"; }));
  ASSERT_TRUE(c.accepted.Send("two\r\n"));
  // A Yield looks at the system once, and a second time for what the first found.
  for (int i = 0; i < 200 && c.receiver.text != "one\r\ntwo\r\n"; ++i) {
    std::this_thread::sleep_for(5ms);
    loop.Yield();
  }
  EXPECT_EQ(c.receiver.text, "one\r\ntwo\r\n");
  c.accepted.Close();
  EXPECT_TRUE(WaitFor(loop, [&] { return c.receiver.closes == 1; }));
}

TEST(SocketDeferredWatchTest, PostFromAnotherThreadWakesAWaitOnTheSocket) {
  EventLoop loop;
  Connected c(loop);
  ASSERT_TRUE(c.accepted.IsOpen());
  std::atomic<bool> ran{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(50ms);
    loop.Post([&] { ran = true; });
  });
  // The peer sends nothing: only the post can end this wait before the guard.
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitNaming(loop, c.socket, [&] { return ran.load(); }));
  poster.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  EXPECT_TRUE(c.receiver.text.empty());
}

TEST(SocketDeferredWatchTest, TimerTicksWhileAWaitIsOnTheSocket) {
  EventLoop loop;
  Connected c(loop);
  ASSERT_TRUE(c.accepted.IsOpen());
  Timer ticker(loop);
  int ticks = 0;
  ticker.Tick.Add([&] { ++ticks; });
  ticker.SetInterval(20);
  ticker.SetEnabled(true);
  EXPECT_TRUE(WaitNaming(loop, c.socket, [&] { return ticks >= 2; }));
  EXPECT_TRUE(c.receiver.text.empty());
}

TEST(SocketDeferredWatchTest, AnotherConnectionsDataComesWhileAWaitIsOnTheSocket) {
  EventLoop loop;
  TestListener listener(loop);
  RawConnection client;
  ASSERT_TRUE(client.Connect("127.0.0.1", listener.port()));
  ASSERT_TRUE(listener.WaitAccepted(1));
  Receiver served(listener.accepted(0));
  Connected c(loop);
  ASSERT_TRUE(c.accepted.IsOpen());
  std::thread sender([&] {
    std::this_thread::sleep_for(50ms);
    client.Send("other\r\n");
  });
  EXPECT_TRUE(WaitNaming(loop, c.socket, [&] { return served.text == "other\r\n"; }));
  sender.join();
  // And the socket's own data after that.
  ASSERT_TRUE(c.accepted.Send("mine\r\n"));
  EXPECT_TRUE(WaitNaming(loop, c.socket, [&] { return c.receiver.text == "mine\r\n"; }));
}

}  // namespace
}  // namespace zorvanetic::testing
