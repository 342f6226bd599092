// Verify that the per-address connection cap closes a connection past it at acceptance, without
// an event or a slot, while other addresses are served, and that a closed connection frees its
// place.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

using namespace std::chrono_literals;

class PerAddressCapTest : public ServerTest {
 protected:
  RawConnection ConnectFrom(const std::string& source) {
    RawConnection connection;
    EXPECT_TRUE(connection.ConnectFrom(source, "127.0.0.1", port_)) << source;
    return connection;
  }

  bool ClosedByServer(RawConnection& connection) {
    return PumpUntil([&] { return connection.WaitPeerClosed(1ms); });
  }
};

TEST_F(PerAddressCapTest, NoCapByDefaultAndNegativeIsRefused) {
  EXPECT_EQ(server().MaxConnectionsPerAddress(), 0);
  try {
    server().SetMaxConnectionsPerAddress(-1);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 5);
  }
  EXPECT_EQ(server().MaxConnectionsPerAddress(), 0);
  std::vector<RawConnection> many;
  for (int i = 0; i < 20; ++i) many.push_back(ConnectFrom("127.0.0.1"));
  EXPECT_TRUE(PumpUntil([&] { return server().OpenConnections() == 20; }));
  EXPECT_EQ(server().GetCounters().connections_refused, 0u);
}

TEST_F(PerAddressCapTest, OnePastTheCapIsClosedWhileAnotherAddressIsServed) {
  constexpr int kCap = 3;
  server().SetMaxConnectionsPerAddress(kCap);
  EXPECT_EQ(server().MaxConnectionsPerAddress(), kCap);
  RecordRequests();
  std::vector<RawConnection> held;
  for (int i = 0; i < kCap; ++i) {
    held.push_back(ConnectFrom("127.0.0.1"));
    ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == i + 1; }));
  }
  RawConnection past = ConnectFrom("127.0.0.1");
  ASSERT_TRUE(past.Send(SimpleRequest("past", "P", "v")));
  EXPECT_TRUE(ClosedByServer(past));
  EXPECT_EQ(server().OpenConnections(), kCap);
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(server().GetCounters().connections_refused, 1u);

  // Another address has its own count and is served on the next slot.
  RawConnection other = ConnectFrom("127.0.0.2");
  EXPECT_EQ(Announce(other, "other"), kCap + 1);
  server().SetFunctionReturnMessage(kCap + 1, "OK");
  server().ReturnFunction(kCap + 1);
  EXPECT_NE(ReceiveUntil(other, "EOMflag:Yes\r\n").find("EOMflag:Yes"), std::string::npos);

  // The held connections from the capped address are still served.
  EXPECT_EQ(Announce(held[0], "held"), 1);
}

TEST_F(PerAddressCapTest, AClosedConnectionFreesItsPlace) {
  server().SetMaxConnectionsPerAddress(1);
  RecordRequests();
  RawConnection first = ConnectFrom("127.0.0.1");
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 1; }));
  RawConnection second = ConnectFrom("127.0.0.1");
  EXPECT_TRUE(ClosedByServer(second));
  first.Close();
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  RawConnection third = ConnectFrom("127.0.0.1");
  EXPECT_EQ(Announce(third, "third"), 1);
}

// A connection the server itself drops (answered and closed, or ended as idle) frees its
// place as well as one the client closes.
TEST_F(PerAddressCapTest, AConnectionDroppedByTheServerFreesItsPlace) {
  server().SetMaxConnectionsPerAddress(1);
  server().SetIdleTimeOut(1);
  RawConnection silent = ConnectFrom("127.0.0.1");
  EXPECT_TRUE(ClosedByServer(silent));  // ended as idle
  RecordRequests();
  RawConnection next = ConnectFrom("127.0.0.1");
  EXPECT_EQ(Announce(next, "next"), 1);
  EXPECT_EQ(server().GetCounters().connections_refused, 0u);
}

}  // namespace
}  // namespace zorvanetic::testing
