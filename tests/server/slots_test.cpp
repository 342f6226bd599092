// Verify that connections take the lowest slot with neither socket nor record, that slots free on
// close, and that StopWaiting only closes the listener.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

class SlotsTest : public ServerTest {};

TEST_F(SlotsTest, LowestFreeSlotIsTakenAgainAfterAClose) {
  RecordRequests();
  RawConnection first = Connect();
  EXPECT_EQ(Announce(first, "one"), 1);
  RawConnection second = Connect();
  EXPECT_EQ(Announce(second, "two"), 2);
  server().ReturnFunction(1);
  ReceiveUntil(first, "EOMflag:Yes\r\n");
  first.Close();
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 1; }));
  RawConnection third = Connect();
  EXPECT_EQ(Announce(third, "three"), 1);
  EXPECT_EQ(server().ServerFunctionName(1), "three");
  EXPECT_EQ(server().ServerFunctionName(2), "two");
}

struct Departure {
  const char* name;
  std::string sent;  // what the client sends before it goes
  bool reset;        // leaves with RST instead of an orderly close
};

void PrintTo(const Departure& c, std::ostream* os) { *os << c.name; }

class DepartureTest : public SlotsTest, public ::testing::WithParamInterface<Departure> {};

// A client that leaves before its request was announced frees its slot entirely:
// no event, and the next connection gets the same number with a fresh record.
TEST_P(DepartureTest, LeavingBeforeTheEndFreesTheSlot) {
  RecordRequests();
  RawConnection leaver = Connect();
  if (!GetParam().sent.empty()) {
    ASSERT_TRUE(leaver.Send(GetParam().sent));
    ASSERT_TRUE(PumpUntil([&] { return HeldStream(1) == GetParam().sent; }));
  } else {
    ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 1; }));
  }
  GetParam().reset ? leaver.Reset() : leaver.Close();
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  EXPECT_TRUE(requests_.empty());
  EXPECT_THROW(server().ReceivedStream(1), Error);

  RawConnection next = Connect();
  EXPECT_EQ(Announce(next, "next"), 1);
  EXPECT_EQ(streams_.back(), SimpleRequest("next", "P", "next"));
  EXPECT_TRUE(boxes_.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Departures, DepartureTest,
    ::testing::Values(Departure{"SilentClose", "", false}, Departure{"SilentReset", "", true},
                      Departure{"HalfRequestClose", "ZorvanetVersion:1.0\r\n", false},
                      Departure{"HalfRequestReset", "ZorvanetVersion:1.0\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// An announced request keeps its record (and so its number) after its client left,
// until ReturnFunction drops it; meanwhile new clients take the next number.
TEST_F(SlotsTest, AnnouncedRecordHoldsItsNumberUntilReturnFunction) {
  RecordRequests();
  RawConnection gone = Connect();
  EXPECT_EQ(Announce(gone, "gone"), 1);
  gone.Close();
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  EXPECT_EQ(server().ServerFunctionName(1), "gone");
  RawConnection other = Connect();
  EXPECT_EQ(Announce(other, "other"), 2);
  server().ReturnFunction(1);
  EXPECT_THROW(server().ServerFunctionName(1), Error);
  RawConnection again = Connect();
  EXPECT_EQ(Announce(again, "again"), 1);
  EXPECT_EQ(streams_.back(), SimpleRequest("again", "P", "again"));
}

TEST_F(SlotsTest, StopWaitingKeepsConnectionsAndRefusesNewOnesUntilWaitRequest) {
  RecordRequests();
  RawConnection held = Connect();
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 1; }));
  server().StopWaiting();
  EXPECT_EQ(server().BoundPort(), 0);
  RawConnection refused;
  EXPECT_FALSE(refused.Connect("127.0.0.1", port_, std::chrono::milliseconds(1000)));

  EXPECT_EQ(Announce(held, "held"), 1);
  server().ReturnFunction(1);
  std::string answer = ReceiveUntil(held, "EOMflag:Yes\r\n");
  EXPECT_NE(answer.find("ServerFunctionName:held\r\n"), std::string::npos);

  server().SetServerListeningPort(port_);
  server().WaitRequest();
  RawConnection later = Connect();
  EXPECT_EQ(Announce(later, "later"), 2);
}

// The port takes effect only at the next WaitRequest.
TEST_F(SlotsTest, PortChangeWaitsForTheNextWaitRequest) {
  const uint16_t other_port = UnusedPort();
  server().SetServerListeningPort(other_port);
  EXPECT_EQ(server().BoundPort(), port_);
  server().StopWaiting();
  server().WaitRequest();
  EXPECT_EQ(server().BoundPort(), other_port);
  RawConnection client;
  EXPECT_TRUE(client.Connect("127.0.0.1", other_port));
}

class SlotCeilingTest : public ServerTest {
 protected:
  SlotCeilingTest() : ServerTest(2) {}
};

// With every slot up to the ceiling taken, the next client waits in the kernel's
// queue and is served as soon as a slot frees.
TEST_F(SlotCeilingTest, NextClientWaitsUntilASlotFrees) {
  EXPECT_EQ(server().SlotCeiling(), 2);
  RecordRequests();
  RawConnection a = Connect();
  EXPECT_EQ(Announce(a, "a"), 1);
  RawConnection b = Connect();
  EXPECT_EQ(Announce(b, "b"), 2);
  RawConnection waiting = Connect();
  ASSERT_TRUE(waiting.Send(SimpleRequest("waiting", "P", "w")));
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(requests_.size(), 2u);
  EXPECT_EQ(server().OpenConnections(), 2);
  EXPECT_FALSE(waiting.WaitPeerClosed(std::chrono::milliseconds(1)));

  server().ReturnFunction(1);
  ReceiveUntil(a, "EOMflag:Yes\r\n");
  a.Close();
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 3; }));
  EXPECT_EQ(requests_.back(), 1);
  EXPECT_EQ(server().ServerFunctionName(1), "waiting");
  server().ReturnFunction(1);
  std::string answer = ReceiveUntil(waiting, "EOMflag:Yes\r\n");
  EXPECT_NE(answer.find("ServerFunctionName:waiting\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zorvanetic::testing
