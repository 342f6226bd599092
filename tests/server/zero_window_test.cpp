// Verify that a client that never takes its answer is ended by the idle time-out like a
// silent one, and that what its answer held leaves the server's count with it.
#include <gtest/gtest.h>

#include <string>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

// Far more than the kernel's buffers of both ends take: most of the answer waits in
// the server while the client does not read.
constexpr size_t kValueBytes = size_t{16} << 20;

// Seconds last 100 ms here.
class ZeroWindowTest : public ServerTest {
 protected:
  ZeroWindowTest() { loop_.SetTimeScale(0.1); }
};

TEST_F(ZeroWindowTest, AnAnswerNotTakenWithinTheTimeOutEndsItsConnection) {
  server().SetIdleTimeOut(2);
  AnswerAtOnce();
  RawConnection client = Connect();
  const std::string request = SimpleRequest("Echo", "P", std::string(kValueBytes, 'v'));
  RunPeer([&] { ASSERT_TRUE(client.Send(request)); }, 600000ms);
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }, 600000ms));
  // The answer is queued and mostly unsent: it is what the server holds now.
  EXPECT_GT(server().HeldBytes(), kValueBytes / 2);
  EXPECT_LE(server().HeldBytes(), request.size() + 4096);
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }, 600000ms));
  EXPECT_EQ(server().HeldBytes(), 0u);
  EXPECT_TRUE(boxes_.boxes().empty());
  // The client finds its connection ended before the whole answer came.
  const std::string received = client.ReceiveAll(10000ms);
  EXPECT_LT(received.size(), request.size());
}

// A client that takes its answer keeps nothing held and is not ended for it.
TEST_F(ZeroWindowTest, AnAnswerTakenInTimeLeavesNothingHeld) {
  server().SetIdleTimeOut(2);
  AnswerAtOnce();
  RawConnection client = Connect();
  const std::string request = SimpleRequest("Echo", "P", std::string(size_t{1} << 20, 'v'));
  RunPeer([&] { ASSERT_TRUE(client.Send(request)); }, 600000ms);
  const std::string answer = ReceiveUntil(client, "EOMflag:Yes\r\n", 600000ms);
  EXPECT_NE(answer.find("ServerFunctionName:Echo\r\n"), std::string::npos);
  ASSERT_TRUE(PumpUntil([&] { return server().HeldBytes() == 0; }));
  EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace
}  // namespace zorvanetic::testing
