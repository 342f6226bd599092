// Verify that connections whose request is not complete, or whose answer has gone, are closed
// once silent past IdleTimeOut, freeing their slots, while a held request, a peer that keeps
// sending and the default (never) keep theirs.
#include <gtest/gtest.h>

#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

constexpr int32_t kCeiling = 3;

// Seconds last 10 ms here, so a time-out of 2 ends a silent connection after about 20 ms;
// the waits below are on the same clock (PumpFor(2000ms) lasts 20 ms).
class IdleTimeOutTest : public ServerTest {
 protected:
  IdleTimeOutTest() : ServerTest(kCeiling) { loop_.SetTimeScale(0.01); }

  void Open(std::vector<RawConnection>& clients, size_t count) {
    for (size_t i = 0; i < count; ++i) clients.push_back(Connect());
    ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == kCeiling; }));
  }
};

TEST_F(IdleTimeOutTest, SilentConnectionsAreClosedAndTheirSlotsServeOthers) {
  EXPECT_EQ(server().IdleTimeOut(), 0);
  server().SetIdleTimeOut(2);
  AnswerAtOnce();
  std::vector<RawConnection> silent;
  Open(silent, kCeiling);
  RawConnection waiting = Connect();  // in the kernel's queue: every slot is taken
  ASSERT_TRUE(waiting.Send(SimpleRequest("F", "P", "1")));
  const std::string answer = ReceiveUntil(waiting, "EOMflag:Yes\r\n");
  EXPECT_NE(answer.find("\r\nFunctionReturnMessage:OK\r\n"), std::string::npos) << answer;
  waiting.Close();
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  for (RawConnection& client : silent) EXPECT_TRUE(client.WaitPeerClosed(1000ms));
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(IdleTimeOutTest, NeverByDefault) {
  std::vector<RawConnection> silent;
  Open(silent, kCeiling);
  PumpFor(30000ms);
  EXPECT_EQ(server().OpenConnections(), kCeiling);
}

TEST_F(IdleTimeOutTest, APeerThatKeepsSendingStaysAndAHeldRequestIsNeverEnded) {
  RecordRequests();
  server().SetIdleTimeOut(5);
  RawConnection held = Connect();
  ASSERT_TRUE(held.Send(SimpleRequest("Held", "P", "1")));
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
  RawConnection trickling = Connect();
  std::string request = SimpleRequest("Slow", "P", "2");
  request.resize(request.size() - std::string_view("EOMflag:Yes\r\n").size());
  for (size_t i = 0; i < request.size(); i += 16) {
    ASSERT_TRUE(trickling.Send(request.substr(i, 16)));
    PumpFor(2000ms);  // 2 of the 5 seconds
  }
  EXPECT_EQ(server().OpenConnections(), 2);  // both outlived the time-out many times over
  EXPECT_EQ(requests_.size(), 1u);

  // Once answered, a connection its client leaves open is idle too; so is the trickler
  // now that it has stopped.
  server().ReturnFunction(requests_[0]);
  EXPECT_NE(ReceiveUntil(held, "EOMflag:Yes\r\n").find("ServerFunctionName:Held"),
            std::string::npos);
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }, 20000ms));
  EXPECT_TRUE(held.WaitPeerClosed(1000ms));
  EXPECT_TRUE(trickling.WaitPeerClosed(1000ms));
}

// A time-out set while connections are open counts from their last activity.
TEST_F(IdleTimeOutTest, SetLaterItCountsFromTheLastActivity) {
  std::vector<RawConnection> silent;
  Open(silent, kCeiling);
  PumpFor(5000ms);
  server().SetIdleTimeOut(3);
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }, 3000ms));
  server().SetIdleTimeOut(0);
  EXPECT_EQ(server().IdleTimeOut(), 0);
}

}  // namespace
}  // namespace zorvanetic::testing
