// Verify that a call to a name whose name server never answers ends by its time-out, and that
// later calls to names from the hosts file are not delayed by it.
#include <gtest/gtest.h>

#include <chrono>

#include "scripted_peer.h"
#include "support/fake_dns_server.h"
#include "zorvanetic/client/rpc_client_su.h"

namespace zorvanetic {
namespace {

using namespace std::chrono_literals;
using testing::AnswerText;
using testing::FakeDnsServer;
using testing::kEnd;
using testing::RawConnection;
using testing::ScopedNameServers;
using testing::ScriptedPeer;
using Clock = std::chrono::steady_clock;

TEST(ClientNameLookup, UnansweredNameTimesOutAndDelaysNoLaterCall) {
  FakeDnsServer dns;
  dns.AddSilent("hung.zorvanetic.test");
  ScopedNameServers servers(dns.Address());
  platform::EventLoop loop;
  loop.SetTimeScale(0.05);  // ticks of 50 ms
  RpcClientSU client(loop);
  client.SetServerAddress("hung.zorvanetic.test");
  client.SetServerListeningPort(80);
  client.SetAnswerTimeOut(1);
  auto start = Clock::now();
  EXPECT_FALSE(client.CallFunction("F", "App"));
  EXPECT_LT(Clock::now() - start, 1s);  // two ticks, not the resolver's own time-out
  EXPECT_EQ(client.FunctionReturnMessage(), "I999 - Time out while connecting");
  EXPECT_GE(dns.Queries(), 1);

  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    ScriptedPeer peer([](RawConnection& c) {
      c.ReceiveUntil(kEnd);
      c.Send(AnswerText("OK", "ParameterName(1):\r\nParameterValue(1):\r\n"));
      c.WaitPeerClosed();
    });
    client.SetServerAddress("localhost");
    client.SetServerListeningPort(peer.port());
    client.SetAnswerTimeOut(10);
    start = Clock::now();
    EXPECT_TRUE(client.CallFunction());
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(client.FunctionReturnMessage(), "OK");
  }
}

}  // namespace
}  // namespace zorvanetic
