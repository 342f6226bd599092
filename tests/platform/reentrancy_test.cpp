// Verify that handlers which yield or wait see other events nested inside them, never their own
// event of the same connection, that nesting past the limit holds what no wait needs, and that
// nothing is lost or delivered twice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_fixture.h"
#include "support/small_stack.h"

namespace zorvanetic::testing {
namespace {

struct ConnectedPair {
  explicit ConnectedPair(EventLoop& loop) : server(loop), client(loop) {
    EXPECT_TRUE(ConnectTo(loop, client, "127.0.0.1", server.port()));
    EXPECT_TRUE(server.WaitAccepted(1));
  }
  Socket& accepted() { return server.accepted(0); }
  TestListener server;
  Socket client;
};

// The handler's own socket does not enter it again: what arrives while it waits is
// read and raised as one event once it has returned, while a tick runs nested.
TEST(ReentrancyTest, DataHandlerThatWaitsGetsItsSocketsNextDataAfterItReturns) {
  EventLoop loop;
  ConnectedPair pair(loop);
  Socket& server = pair.accepted();
  Timer timer(loop);
  int ticks = 0;
  timer.Tick.Add([&] { ++ticks; });
  timer.SetInterval(5);
  std::string text;
  int depth = 0;
  int max_depth = 0;
  std::vector<int32_t> totals;
  server.DataArrival.Add([&](int32_t bytes_total) {
    totals.push_back(bytes_total);
    ++depth;
    max_depth = std::max(max_depth, depth);
    text += server.GetData();
    if (totals.size() == 1) {
      timer.SetEnabled(true);
      pair.client.SendData("second");
      pair.client.SendData("+third");
      loop.WaitUntil([&] { return server.BytesAvailable() == 12 && ticks > 0; });
    }
    --depth;
  });
  pair.client.SendData("first|");
  ASSERT_TRUE(WaitFor(loop, [&] { return text == "first|second+third"; }));
  EXPECT_EQ(max_depth, 1);
  EXPECT_EQ(totals, (std::vector<int32_t>{6, 12}));
  EXPECT_GT(ticks, 0);
  EXPECT_FALSE(WaitFor(
      loop, [&] { return text != "first|second+third"; }, 30ms));
}

// Closing and reconnecting the socket inside its own handler makes a new connection,
// whose events reach a wait in that handler at once.
TEST(ReentrancyTest, NewConnectionOfTheSameSocketIsNotHeldByTheOldOnesHandler) {
  EventLoop loop;
  TestListener first(loop);
  TestListener second(loop);
  Socket client(loop);
  ASSERT_TRUE(ConnectTo(loop, client, "127.0.0.1", first.port()));
  ASSERT_TRUE(first.WaitAccepted(1));
  std::string answers;
  bool reconnected = false;
  client.DataArrival.Add([&](int32_t) {
    answers += client.GetData() + "|";
    if (reconnected) return;
    reconnected = true;
    client.Close();
    ASSERT_TRUE(ConnectTo(loop, client, "127.0.0.1", second.port()));
    ASSERT_TRUE(second.WaitAccepted(1));
    second.accepted(0).SendData("from second");
    loop.WaitUntil([&] { return answers.find("from second") != std::string::npos; });
  });
  first.accepted(0).SendData("from first");
  ASSERT_TRUE(WaitFor(loop, [&] { return answers.find("from second") != std::string::npos; }));
  EXPECT_EQ(answers, "from first|from second|");
}

// A connection from a peer outside the loop.
struct RawPair {
  explicit RawPair(EventLoop& loop) : server(loop) {
    EXPECT_TRUE(client.Connect("127.0.0.1", server.port()));
    EXPECT_TRUE(server.WaitAccepted(1));
  }
  Socket& accepted() { return server.accepted(0); }
  TestListener server;
  RawConnection client;
};

// Past kMaxNesting, connections from outside the loop that no wait names wait until the
// stack has unwound and are then delivered in the order they came; a wait naming its
// socket still gets its events, those held before it began included.
TEST(ReentrancyTest, RunsNestedPastTheLimitHoldOnlyTheSocketsNoWaitNames) {
  EventLoop loop;
  ConnectedPair named(loop);
  RawPair a(loop);
  RawPair b(loop);
  RawPair c(loop);
  std::vector<std::string> order;
  std::vector<int> nesting_seen;
  for (RawPair* pair : {&a, &b, &c}) {
    Socket& socket = pair->accepted();
    socket.DataArrival.Add([&order, &nesting_seen, &loop, &socket](int32_t) {
      order.push_back(socket.GetData());
      nesting_seen.push_back(loop.Nesting());
    });
  }
  Receiver at_named(named.accepted());
  platform::Lifetime owner;
  constexpr int kDeep = EventLoop::kMaxNesting + 8;
  bool unwind = false;
  bool checked = false;
  std::function<void()> dive = [&] {
    if (loop.Nesting() < kDeep) {
      loop.Post(dive);
      loop.WaitUntil([&] { return unwind; });
      return;
    }
    a.client.Send("a");
    ASSERT_TRUE(WaitFor(loop, [&] { return a.accepted().BytesAvailable() == 1; }));
    b.client.Send("b");
    ASSERT_TRUE(WaitFor(loop, [&] { return b.accepted().BytesAvailable() == 1; }));
    c.client.Send("c");
    ASSERT_TRUE(WaitFor(loop, [&] { return c.accepted().BytesAvailable() == 1; }));
    named.client.SendData("named");
    EXPECT_TRUE(
        loop.WaitUntil([&] { return at_named.text == "named"; }, owner, {&named.accepted()}));
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(loop.WaitUntil([&] { return !order.empty(); }, owner, {&a.accepted()}));
    EXPECT_EQ(order, (std::vector<std::string>{"a"}));
    checked = true;
    unwind = true;
  };
  loop.Post(dive);
  ASSERT_TRUE(WaitFor(loop, [&] { return order.size() == 3; }));
  EXPECT_TRUE(checked);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(nesting_seen.size(), 3u);
  EXPECT_GT(nesting_seen[0], EventLoop::kMaxNesting);  // named, so delivered deep
  EXPECT_LE(nesting_seen[1], EventLoop::kMaxNesting);  // held until the stack unwound
  EXPECT_LE(nesting_seen[2], EventLoop::kMaxNesting);
}

// A peer that trickles bytes to a handler that runs the loop cannot choose the depth
// of the stack: on a small stack every byte arrives.
TEST(ReentrancyTest, TricklingPeerCannotNestAHandlerThatRunsTheLoop) {
  RunOnSmallStack([] {
    EventLoop loop;
    RawListener raw;
    Socket socket(loop);
    ASSERT_TRUE(ConnectTo(loop, socket, "127.0.0.1", raw.port()));
    RawConnection peer = raw.Accept();
    ASSERT_TRUE(peer.IsOpen());
    constexpr size_t kPieces = 30000;
    std::string received;
    int depth = 0;
    int max_depth = 0;
    socket.DataArrival.Add([&](int32_t) {
      ++depth;
      max_depth = std::max(max_depth, depth);
      received += socket.GetData();
      loop.Yield();
      loop.Yield();
      --depth;
    });
    std::thread sender([&] {
      for (size_t i = 0; i < kPieces; ++i)
        peer.Send(std::string(1, static_cast<char>('a' + i % 26)));
    });
    EXPECT_TRUE(WaitFor(
        loop, [&] { return received.size() == kPieces; }, 20000ms));
    sender.join();
    EXPECT_EQ(received.size(), kPieces);
    EXPECT_EQ(max_depth, 1);
  });
}

TEST(ReentrancyTest, YieldingHandlerSeesOtherSocketsEvents) {
  EventLoop loop;
  ConnectedPair a(loop);
  ConnectedPair b(loop);
  Receiver at_b(b.accepted());
  bool a_done = false;
  a.accepted().DataArrival.Add([&](int32_t) {
    a.accepted().GetData();
    b.client.SendData("to b");
    while (at_b.text != "to b") loop.Yield();  // a host's busy loop of yields
    a_done = true;
  });
  a.client.SendData("to a");
  ASSERT_TRUE(WaitFor(loop, [&] { return a_done; }));
  EXPECT_EQ(at_b.arrivals, 1);
}

// The nested-wait trap: a completion caused by the waiting handler itself must be
// seen by its wait at once, not after some unrelated event.
TEST(ReentrancyTest, PostedHandlerThatSendsAndWaitsForSendCompleteReturnsAtOnce) {
  EventLoop loop;
  ConnectedPair pair(loop);
  bool sent = false;
  pair.client.SendComplete.Add([&] { sent = true; });
  bool returned = false;
  std::chrono::steady_clock::duration took{};
  loop.Post([&] {
    auto start = std::chrono::steady_clock::now();
    pair.client.SendData("request");
    loop.WaitUntil([&] { return sent; });
    took = std::chrono::steady_clock::now() - start;
    returned = true;
  });
  ASSERT_TRUE(WaitFor(
      loop, [&] { return returned; }, 3000ms));
  EXPECT_LT(took, 500ms);
}

TEST(ReentrancyTest, HandlerThatWaitsInsideATickSeesDataArrival) {
  EventLoop loop;
  ConnectedPair pair(loop);
  Receiver at_client(pair.client);
  Timer timer(loop);
  timer.SetInterval(5);
  bool finished = false;
  timer.Tick.Add([&] {
    timer.SetEnabled(false);
    pair.accepted().SendData("answer");
    loop.WaitUntil([&] { return at_client.text == "answer"; });
    finished = true;
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitFor(loop, [&] { return finished; }));
  EXPECT_EQ(at_client.arrivals, 1);
}

}  // namespace
}  // namespace zorvanetic::testing
