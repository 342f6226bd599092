// Verify that ReturnFunction sends one answer for a held request and passes over every other case
// silently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

class ReturnFunctionTest : public ServerTest {};

// Numbers that name no held record: nothing is sent, nothing is shown, and the
// held request on slot 1 is untouched.
TEST_F(ReturnFunctionTest, NumbersWithoutARecordDoNothing) {
  RecordRequests();
  RawConnection client = Connect();
  EXPECT_EQ(Announce(client, "held"), 1);
  for (int16_t index : {int16_t{0}, int16_t{-1}, int16_t{-3}, int16_t{2}, int16_t{999},
                        int16_t{32767}, int16_t{-32768}}) {
    SCOPED_TRACE(index);
    EXPECT_NO_THROW(server().ReturnFunction(index));
  }
  PumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(client.ReceiveSome(std::chrono::milliseconds(20)), "");
  EXPECT_EQ(server().ServerFunctionName(1), "held");
  EXPECT_EQ(server().BoundPort(), port_);
  server().ReturnFunction(1);
  EXPECT_NE(ReceiveUntil(client, "EOMflag:Yes\r\n").find("ServerFunctionName:held"),
            std::string::npos);
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(ReturnFunctionTest, TwiceSendsOneAnswer) {
  RecordRequests([this](int16_t id) {
    server().ReturnFunction(id);
    server().ReturnFunction(id);
  });
  RawConnection client = Connect();
  ASSERT_TRUE(client.Send(SimpleRequest("F", "A", "1")));
  std::string answer = ReceiveUntil(client, "EOMflag:Yes\r\n");
  client.ShutdownWrite();
  answer += client.ReceiveSome(std::chrono::milliseconds(50));
  EXPECT_EQ(answer.find("ZorvanetVersion:1.0"), 0u);
  EXPECT_EQ(answer.find("ZorvanetVersion:", 1), std::string::npos);
  EXPECT_EQ(answer.find("EOMflag:Yes\r\n"), answer.size() - 13);
  EXPECT_TRUE(boxes_.boxes().empty());
}

// Before the request is complete, ReturnFunction answers with what the record holds.
TEST_F(ReturnFunctionTest, OnAnOpenSlotSendsTheRecordAsItIs) {
  RawConnection client = Connect();
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 1; }));
  server().SetFunctionReturnMessage(1, "early");
  server().ReturnFunction(1);
  EXPECT_EQ(ReceiveUntil(client, "EOMflag:Yes\r\n"),
            "ZorvanetVersion:1.0\r\nClientAddress:\r\nClientPort:0\r\nClientHostName:\r\n"
            "ClientApplicationName:\r\nServerPort:" +
                std::to_string(port_) + "\r\nServerHostName:" + HostName() +
                "\r\nServerApplicationName:\r\nServerFunctionName:\r\n"
                "FunctionReturnMessage:early\r\nParameterName(1):\r\nParameterValue(1):\r\n"
                "EOMflag:Yes\r\n");
}

// For a client that already left, nothing is sent and the record goes, so the
// slot serves a new connection with a fresh record.
TEST_F(ReturnFunctionTest, ForAClientThatLeftDropsTheRecord) {
  RecordRequests();
  RawConnection gone = Connect();
  EXPECT_EQ(Announce(gone, "gone"), 1);
  gone.Close();
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  EXPECT_NO_THROW(server().ReturnFunction(1));
  EXPECT_THROW(server().ReceivedStream(1), Error);
  EXPECT_TRUE(boxes_.boxes().empty());
  RawConnection next = Connect();
  EXPECT_EQ(Announce(next, "next"), 1);
  EXPECT_EQ(server().ReceivedStream(1), SimpleRequest("next", "P", "next"));
}

}  // namespace
}  // namespace zorvanetic::testing
