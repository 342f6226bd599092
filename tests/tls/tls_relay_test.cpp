// Verify that no parameter name or value of a TLS call crosses the network in clear
// text, as a relay between client and server records it (and does for a plain call).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/raw_socket.h"
#include "tls/tls_fixture.h"

namespace zorvanetic::testing {
namespace {

// Forwards one connection from its own port to `target`, keeping what went each way.
class RecordingRelay {
 public:
  RecordingRelay(platform::EventLoop& loop, uint16_t target)
      : thread_([this, &loop, target] {
          Run(target);
          finished = true;
          loop.Post([] {});
        }) {}
  ~RecordingRelay() {
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return listener_.port(); }
  // Runs `loop` until the connection's end; then both directions are complete.
  void Finish(platform::EventLoop& loop) {
    loop.WaitUntil([this] { return finished.load(); });
    thread_.join();
  }
  std::string to_server, to_client;
  std::atomic<bool> finished{false};

 private:
  void Run(uint16_t target) {
    RawConnection client = listener_.Accept(10000ms);
    RawConnection server;
    if (!client.IsOpen() || !server.Connect("127.0.0.1", target)) return;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool client_open = true;
    bool server_open = true;
    while ((client_open || server_open) && std::chrono::steady_clock::now() < deadline) {
      pollfd fds[2] = {{client.fd(), static_cast<short>(client_open ? POLLIN : 0), 0},
                       {server.fd(), static_cast<short>(server_open ? POLLIN : 0), 0}};
      if (::poll(fds, 2, 100) <= 0) continue;
      char buffer[16384];
      for (int side = 0; side < 2; ++side) {
        if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t got = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
        const int other = fds[1 - side].fd;
        if (got <= 0) {
          (side == 0 ? client_open : server_open) = false;
          ::shutdown(other, SHUT_WR);
          continue;
        }
        (side == 0 ? to_server : to_client).append(buffer, static_cast<size_t>(got));
        ::send(other, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
      }
    }
  }

  RawListener listener_;
  std::thread thread_;
};

class TlsRelayTest : public TlsFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(TlsRelayTest, ParametersCrossOnlyAsTheyShould) {
  const bool tls = GetParam();
  if (tls) {
    Listen(ServerOptions());
    client.SetTls(ClientOptions());
  } else {
    server.WaitRequest();
  }
  RecordingRelay relay(loop, static_cast<uint16_t>(server.BoundPort()));
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(relay.port());
  client.SetAnswerTimeOut(10);
  client.ClearParameters();
  client.SetParameterValue("Item", Variant("SecretValue42"));
  ASSERT_TRUE(client.CallFunction("GetPrice", "Stock")) << client.FunctionReturnMessage();
  EXPECT_EQ(client.GetParameterValue("Echo"), "SecretValue42");
  relay.Finish(loop);
  ASSERT_FALSE(relay.to_server.empty());
  ASSERT_FALSE(relay.to_client.empty());
  for (const char* clear : {"SecretValue42", "Item", "Echo", "GetPrice", "Stock"}) {
    const bool seen = relay.to_server.find(clear) != std::string::npos ||
                      relay.to_client.find(clear) != std::string::npos;
    EXPECT_EQ(seen, !tls) << clear;
  }
}

INSTANTIATE_TEST_SUITE_P(Wire, TlsRelayTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Tls" : "Plain");
                         });

}  // namespace
}  // namespace zorvanetic::testing
