// Verify that the server closes connections from addresses off its allow-list at acceptance,
// without an event or a slot, serves the listed ones, and refuses malformed lists unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

using namespace std::chrono_literals;

class AllowedClientsTest : public ServerTest {
 protected:
  RawConnection ConnectFrom(const std::string& source) {
    RawConnection connection;
    EXPECT_TRUE(connection.ConnectFrom(source, "127.0.0.1", port_)) << source;
    return connection;
  }

  // Runs the loop until the server has closed `connection`.
  bool ClosedByServer(RawConnection& connection) {
    return PumpUntil([&] { return connection.WaitPeerClosed(1ms); });
  }
};

TEST_F(AllowedClientsTest, EveryoneIsAllowedByDefault) {
  EXPECT_EQ(server().AllowedClients(), "");
  AnswerAtOnce();
  RawConnection client = ConnectFrom("127.0.0.2");
  EXPECT_EQ(Announce(client, "f"), 1);
  EXPECT_EQ(server().GetCounters().connections_refused, 0u);
}

TEST_F(AllowedClientsTest, AnAddressOffTheListIsClosedWithoutEventOrSlot) {
  server().SetAllowedClients("127.0.0.1, ::1");
  EXPECT_EQ(server().AllowedClients(), "127.0.0.1, ::1");
  RecordRequests();
  RawConnection refused = ConnectFrom("127.0.0.2");
  ASSERT_TRUE(refused.Send(SimpleRequest("f", "P", "v")));
  EXPECT_TRUE(ClosedByServer(refused));
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(server().OpenConnections(), 0);
  EXPECT_EQ(server().GetCounters().connections_refused, 1u);
  EXPECT_EQ(server().GetCounters().connections_accepted, 0u);
  EXPECT_TRUE(boxes_.boxes().empty());

  // The listed address is served, and gets the first slot: the refused one took none.
  RawConnection allowed = ConnectFrom("127.0.0.1");
  EXPECT_EQ(Announce(allowed, "g"), 1);
  EXPECT_EQ(server().GetCounters().connections_accepted, 1u);
}

TEST_F(AllowedClientsTest, APrefixAdmitsItsWholeRange) {
  server().SetAllowedClients("127.0.0.0/30");
  RecordRequests();
  RawConnection inside = ConnectFrom("127.0.0.3");
  EXPECT_EQ(Announce(inside, "in"), 1);
  RawConnection outside = ConnectFrom("127.0.0.4");
  EXPECT_TRUE(ClosedByServer(outside));
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_EQ(server().OpenConnections(), 1);
}

TEST_F(AllowedClientsTest, AnIPv6ClientIsMatchedAgainstTheIPv6Entries) {
  server().SetAllowedClients("127.0.0.0/8");
  RawConnection v6;
  if (!v6.Connect("::1", port_)) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_TRUE(ClosedByServer(v6));
  server().SetAllowedClients("::1");
  RecordRequests();
  RawConnection again;
  ASSERT_TRUE(again.Connect("::1", port_));
  EXPECT_EQ(Announce(again, "v6"), 1);
}

TEST_F(AllowedClientsTest, AMalformedListFailsWith5AndChangesNothing) {
  server().SetAllowedClients("127.0.0.1");
  try {
    server().SetAllowedClients("127.0.0.2, nonsense");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 5);
  }
  EXPECT_EQ(server().AllowedClients(), "127.0.0.1");
  RawConnection refused = ConnectFrom("127.0.0.2");
  EXPECT_TRUE(ClosedByServer(refused));
}

TEST_F(AllowedClientsTest, ClearingTheListLetsEveryoneInAgain) {
  server().SetAllowedClients("127.0.0.1");
  server().SetAllowedClients("");
  RecordRequests();
  RawConnection client = ConnectFrom("127.0.0.2");
  EXPECT_EQ(Announce(client, "f"), 1);
}

}  // namespace
}  // namespace zorvanetic::testing
