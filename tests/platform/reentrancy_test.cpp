// Verify that handlers which yield or wait see other events nested inside them, with nothing lost
// or delivered twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_fixture.h"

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

TEST(ReentrancyTest, WaitingDataHandlerSeesTheNextArrivalOfTheSameSocketAndATick) {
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
  int arrivals = 0;
  server.DataArrival.Add([&](int32_t) {
    ++arrivals;
    ++depth;
    max_depth = std::max(max_depth, depth);
    text += server.GetData();
    if (arrivals == 1) {
      timer.SetEnabled(true);
      pair.client.SendData("second");
      loop.WaitUntil([&] { return text.find("second") != std::string::npos && ticks > 0; });
    }
    --depth;
  });
  pair.client.SendData("first|");
  ASSERT_TRUE(WaitFor(loop, [&] { return text == "first|second"; }));
  EXPECT_EQ(max_depth, 2);
  EXPECT_GT(ticks, 0);
  EXPECT_FALSE(WaitFor(
      loop, [&] { return text != "first|second"; }, 30ms));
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
