// Verify that a control destroyed while its TLS handshakes are in progress (a server with
// half-done handshakes, a client inside its own time-out) ends them cleanly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_socket.h"
#include "support/test_certificates.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::testing {
namespace {

// Runs `loop` until `done` or `ms` milliseconds.
void RunUntil(platform::EventLoop& loop, const std::function<bool()>& done, int32_t ms = 5000) {
  bool expired = false;
  platform::Timer deadline(loop);
  deadline.Tick.Add([&expired] { expired = true; });
  deadline.SetInterval(ms);
  deadline.SetEnabled(true);
  loop.WaitUntil([&] { return expired || done(); });
}

TEST(TlsLifetimeTest, ServerDestroyedWithHandshakesHalfDone) {
  const TestCertificates& certs = SharedTestCertificates();
  platform::EventLoop loop;
  auto server = std::make_unique<RpcServerMU>(loop);
  server->SetTls({certs.server_cert, certs.server_key, ""});
  server->WaitRequest();
  const auto port = static_cast<uint16_t>(server->BoundPort());
  std::vector<RawConnection> peers(3);
  for (RawConnection& peer : peers) ASSERT_TRUE(peer.Connect("127.0.0.1", port));
  peers[1].Send(std::string("\x16\x03\x01\x00\x80", 5));  // a record header, no body
  peers[2].Send(std::string("\x16\x03\x01\x00\x05\x01\x00\x00\x01", 9));  // cut short
  RunUntil(loop, [&] { return server->OpenConnections() == 3; });
  EXPECT_EQ(server->OpenConnections(), 3);
  server.reset();
  RunUntil(
      loop, [] { return false; }, 20);
  for (RawConnection& peer : peers) EXPECT_TRUE(peer.WaitPeerClosed(2000ms));
}

TEST(TlsLifetimeTest, ClientDestroyedInItsTimeOutWhileShakingHands) {
  const TestCertificates& certs = SharedTestCertificates();
  RawListener silent;
  std::thread holder([&silent] {
    RawConnection connection = silent.Accept();
    connection.WaitPeerClosed(8000ms);
  });
  platform::EventLoop loop;
  auto client = std::make_unique<RpcClientSU>(loop);
  client->SetTls({certs.ca, "", "", "", false});
  client->SetServerAddress("127.0.0.1");
  client->SetServerListeningPort(silent.port());
  client->SetAnswerTimeOut(1);
  client->TimeOut.Add([&client] { client.reset(); });
  EXPECT_FALSE(client->CallFunction("F", "App"));
  EXPECT_EQ(client, nullptr);
  holder.join();
}

}  // namespace
}  // namespace zorvanetic::testing
