// Verify the lean connection path: a burst of connections waiting in the kernel's queue is
// taken whole, an accepted connection knows its addresses without asking the system (also
// after its peer has gone), and the loop's one read buffer keeps every connection's bytes
// apart, in order, also when a piece is larger than the buffer; events reported together
// reach a handler that runs the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_fixture.h"
#include "support/raw_socket.h"

namespace zorvanetic::testing {
namespace {

TEST(SocketLeanPathTest, ABurstWaitingInTheQueueIsTakenWhole) {
  EventLoop loop;
  TestListener listener(loop);
  // More than one wake-up takes: all of them connect before the loop runs at all.
  constexpr size_t kBurst = 100;
  std::vector<RawConnection> clients(kBurst);
  for (RawConnection& c : clients) ASSERT_TRUE(c.Connect("127.0.0.1", listener.port()));
  ASSERT_TRUE(listener.WaitAccepted(kBurst));
  EXPECT_EQ(listener.count(), kBurst);
  for (size_t i = 0; i < kBurst; ++i) {
    EXPECT_EQ(listener.accepted(i).RemotePort(), clients[i].LocalPort()) << i;
    EXPECT_EQ(listener.accepted(i).State(), 7);
  }
}

TEST(SocketLeanPathTest, AcceptedConnectionKnowsItsAddressesAlsoAfterThePeerLeft) {
  EventLoop loop;
  TestListener listener(loop);
  RawConnection client;
  ASSERT_TRUE(client.Connect("127.0.0.1", listener.port()));
  ASSERT_TRUE(listener.WaitAccepted(1));
  Socket& accepted = listener.accepted(0);
  Receiver receiver(accepted);
  const uint16_t client_port = client.LocalPort();
  client.Close();
  ASSERT_TRUE(WaitFor(loop, [&] { return receiver.closes == 1; }));
  EXPECT_EQ(accepted.RemoteHostIP(), "127.0.0.1");
  EXPECT_EQ(accepted.RemotePort(), client_port);
  EXPECT_EQ(accepted.LocalPort(), listener.port());
}

TEST(SocketLeanPathTest, ConnectedClientKnowsItsPeerAndLocalEndpoint) {
  EventLoop loop;
  TestListener listener(loop);
  Socket client(loop);
  ASSERT_TRUE(ConnectTo(loop, client, "127.0.0.1", listener.port()));
  ASSERT_TRUE(listener.WaitAccepted(1));
  EXPECT_EQ(client.RemoteHostIP(), "127.0.0.1");
  EXPECT_EQ(client.LocalIP(), "127.0.0.1");
  EXPECT_EQ(client.LocalPort(), listener.accepted(0).RemotePort());
  EXPECT_EQ(listener.accepted(0).LocalIP(), "127.0.0.1");
}

TEST(SocketLeanPathTest, OneReadBufferKeepsConnectionsApartAndSplitsLargePieces) {
  EventLoop loop;
  TestListener listener(loop);
  RawConnection first;
  RawConnection second;
  ASSERT_TRUE(first.Connect("127.0.0.1", listener.port()));
  ASSERT_TRUE(listener.WaitAccepted(1));
  ASSERT_TRUE(second.Connect("127.0.0.1", listener.port()));
  ASSERT_TRUE(listener.WaitAccepted(2));
  Receiver one(listener.accepted(0));
  Receiver two(listener.accepted(1));

  // Larger than the buffer, and interleaved with the other connection's bytes.
  std::string big(200 * 1024, 'a');
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('0' + i % 10);
  std::string expected_two;
  for (int round = 0; round < 4; ++round) {
    const std::string piece = "second " + std::to_string(round) + "\r\n";
    ASSERT_TRUE(second.Send(piece));
    expected_two += piece;
    ASSERT_TRUE(first.Send(std::string_view(big).substr(round * big.size() / 4, big.size() / 4)));
  }
  ASSERT_TRUE(WaitFor(loop, [&] {
    return one.text.size() == big.size() && two.text.size() == expected_two.size();
  }));
  EXPECT_EQ(one.text, big);
  EXPECT_EQ(two.text, expected_two);
  EXPECT_GT(one.arrivals, 1);  // the big text came in more than one read
}

// The loop collects the reports of many connections at once; a handler of the first
// that runs the loop (a box, a wait) still gets the others' events meanwhile.
TEST(SocketLeanPathTest, EventsCollectedTogetherReachAHandlerThatRunsTheLoop) {
  EventLoop loop;
  TestListener listener(loop);
  constexpr size_t kConnections = 8;
  std::vector<RawConnection> clients(kConnections);
  for (RawConnection& c : clients) ASSERT_TRUE(c.Connect("127.0.0.1", listener.port()));
  ASSERT_TRUE(listener.WaitAccepted(kConnections));
  std::vector<int> arrivals(kConnections, 0);
  size_t waited_for_the_others = 0;
  size_t waits_that_timed_out = 0;
  for (size_t i = 0; i < kConnections; ++i) {
    listener.accepted(i).DataArrival.Add([&, i](int32_t) {
      listener.accepted(i).GetData();
      if (++arrivals[i] > 1) return;
      // Waits, inside the event, until every other connection has had its data.
      const bool seen = WaitFor(
          loop,
          [&] {
            return std::count(arrivals.begin(), arrivals.end(), 0) == 0 ||
                   waited_for_the_others > 0;
          },
          2000ms);
      if (!seen) ++waits_that_timed_out;
      ++waited_for_the_others;
    });
  }
  // Every connection's data is there before the loop looks: one collection.
  for (RawConnection& c : clients) ASSERT_TRUE(c.Send("x"));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(WaitFor(loop, [&] { return waited_for_the_others == kConnections; }));
  EXPECT_EQ(waits_that_timed_out, 0u);
  for (size_t i = 0; i < kConnections; ++i) EXPECT_EQ(arrivals[i], 1) << i;
}

}  // namespace
}  // namespace zorvanetic::testing
