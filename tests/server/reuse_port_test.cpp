// Verify that servers asking for a shared port (SO_REUSEPORT) listen on one port and each
// serve a share of its connections, and that a server not asking for it cannot join them.
#include <gtest/gtest.h>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

class ReusePortTest : public ServerTest {
 protected:
  void SetUp() override {
    server().SetReusePort(true);
    ServerTest::SetUp();
  }
};

void Answer(RpcServerMU& server, int& count) {
  server.FunctionRequested.Add([&server, &count](int16_t& id) {
    ++count;
    server.SetFunctionReturnMessage(id, "OK");
    server.ReturnFunction(id);
  });
}

TEST_F(ReusePortTest, TwoServersShareThePortAndEachServesItsShare) {
  RpcServerMU second(loop_);
  second.SetReusePort(true);
  second.SetServerListeningPort(port_);
  second.WaitRequest();
  EXPECT_EQ(second.BoundPort(), port_);
  int first_count = 0;
  int second_count = 0;
  Answer(server(), first_count);
  Answer(second, second_count);
  constexpr int kCalls = 40;
  int answered = 0;
  RunPeer([&] {
    for (int i = 0; i < kCalls; ++i) {
      RawConnection client;
      if (!client.Connect("127.0.0.1", port_)) continue;
      client.Send(SimpleRequest("F", "P", "v"));
      answered += client.ReceiveUntil("EOMflag:Yes\r\n").find("OK") != std::string::npos;
    }
  });
  EXPECT_EQ(answered, kCalls);
  EXPECT_EQ(first_count + second_count, kCalls);
  // The kernel spreads connections by their addresses: 40 all on one side would be a fault.
  EXPECT_GT(first_count, 0);
  EXPECT_GT(second_count, 0);
}

TEST_F(ReusePortTest, AServerThatDoesNotAskCannotJoin) {
  RpcServerMU other(loop_);
  EXPECT_FALSE(other.ReusePort());
  other.SetServerListeningPort(port_);
  EXPECT_THROW(other.WaitRequest(), Error);
  EXPECT_EQ(other.BoundPort(), 0);
}

}  // namespace
}  // namespace zorvanetic::testing
