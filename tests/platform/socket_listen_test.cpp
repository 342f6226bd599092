// Verify that a listening socket binds all interfaces on a chosen or system port, hands out
// connections by request id, and pauses accepting.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

#include "platform/platform_fixture.h"
#include "support/process.h"

namespace zorvanetic::testing {
namespace {

// Port 0 asks the system to choose. LocalPort reads 0 until Listen has bound the socket, then the
// real port. The state goes from 2 while listening back to 0 after Close.
TEST(SocketListenTest, LocalPortReadsThePortTheSystemChose) {
  EventLoop loop;
  Socket listener(loop);
  listener.SetLocalPort(0);
  EXPECT_EQ(listener.LocalPort(), 0);
  listener.Listen();
  EXPECT_EQ(listener.State(), 2);
  EXPECT_GT(listener.LocalPort(), 0);
  listener.Close();
  EXPECT_EQ(listener.State(), 0);
}

TEST(SocketListenTest, PortInUseFailsAtOnce) {
  EventLoop loop;
  Socket first(loop);
  first.SetLocalPort(0);
  first.Listen();
  RawListener raw;
  // The port is taken once by a library socket and once by a raw one, so the error must come from
  // the system's refusal and not depend on who holds the port.
  for (int32_t port : {first.LocalPort(), static_cast<int32_t>(raw.port())}) {
    Socket second(loop);
    second.SetLocalPort(port);
    try {
      second.Listen();
      ADD_FAILURE() << "second listener on " << port;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), static_cast<int32_t>(ErrorCode::kAddressInUse));
      EXPECT_EQ(e.Description(), "Address in use");
    }
    // A failed Listen leaves the socket closed, not half open.
    EXPECT_EQ(second.State(), 0);
  }
}

// The system shares a port only among sockets that each asked for it before binding. The first
// listener's consent alone is not enough, so the second fails until it asks too.
TEST(SocketListenTest, ReusePortSharesThePortOnlyWhenEveryListenerAsks) {
  EventLoop loop;
  Socket first(loop);
  EXPECT_FALSE(first.ReusePort());
  first.SetReusePort(true);
  first.SetLocalPort(0);
  first.Listen();
  Socket second(loop);
  second.SetLocalPort(first.LocalPort());
  EXPECT_THROW(second.Listen(), Error);
  EXPECT_EQ(second.State(), 0);
  // The same socket tries again, which works because the failed Listen left it in state 0.
  second.SetReusePort(true);
  second.Listen();
  EXPECT_EQ(second.State(), 2);
  EXPECT_EQ(second.LocalPort(), first.LocalPort());
}

TEST(SocketListenTest, InvalidPortAndWrongStateFailAtOnce) {
  EventLoop loop;
  Socket listener(loop);
  // 70000 is above 65535, the highest port. The setter takes the value, and Listen is what throws.
  listener.SetLocalPort(70000);
  EXPECT_THROW(listener.Listen(), Error);
  listener.SetLocalPort(0);
  listener.Listen();
  try {
    // Listening is refused on a socket that already listens.
    listener.Listen();
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), static_cast<int32_t>(ErrorCode::kWrongSocketState));
  }
}

struct PeerCase {
  const char* name;
  const char* address;
  const char* reads_as;
};

class DualStackTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(DualStackTest, PeerAddressReadsInPlainForm) {
  EventLoop loop;
  TestListener server(loop);
  RawConnection peer;
  ASSERT_TRUE(peer.Connect(GetParam().address, server.port()));
  ASSERT_TRUE(server.WaitAccepted(1));
  EXPECT_EQ(server.accepted(0).RemoteHostIP(), GetParam().reads_as);
  // Over loopback both ends have the same address, so one expected value serves for the remote and
  // the local side.
  EXPECT_EQ(server.accepted(0).LocalIP(), GetParam().reads_as);
  EXPECT_EQ(server.accepted(0).RemotePort(), peer.LocalPort());
}

INSTANTIATE_TEST_SUITE_P(Peers, DualStackTest,
                         ::testing::Values(PeerCase{"IPv4", "127.0.0.1", "127.0.0.1"},
                                           PeerCase{"IPv6", "::1", "::1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SocketListenTest, RequestThatNoHandlerAcceptsIsClosed) {
  EventLoop loop;
  Socket listener(loop);
  listener.SetLocalPort(0);
  std::vector<int32_t> ids;
  // The handler only records the id and never calls Accept, so the connection is closed once the
  // request has been raised.
  listener.ConnectionRequest.Add([&](int32_t id) { ids.push_back(id); });
  listener.Listen();
  RawConnection peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", static_cast<uint16_t>(listener.LocalPort())));
  ASSERT_TRUE(WaitFor(loop, [&] { return !ids.empty(); }));
  EXPECT_TRUE(peer.WaitPeerClosed(2000ms));
  // The id is spent: accepting it later fails.
  Socket late(loop);
  EXPECT_THROW(late.Accept(ids[0]), Error);
  EXPECT_EQ(late.State(), 0);
}

// A request id names one connection in the process: a socket of another loop cannot take
// it, and a socket of the listener's loop still can.
TEST(SocketListenTest, AcceptTakesOnlyARequestOfItsOwnLoop) {
  // Two separate loops in one process: only listener and here share one.
  EventLoop loop, other_loop;
  Socket listener(loop), elsewhere(other_loop), here(loop);
  listener.SetLocalPort(0);
  bool refused = false;
  listener.ConnectionRequest.Add([&](int32_t id) {
    try {
      // The attempt from the wrong loop comes first, so the Accept below also proves that a
      // refused attempt does not use up the id.
      elsewhere.Accept(id);
    } catch (const Error& e) {
      refused = e.Number() == static_cast<int32_t>(ErrorCode::kWrongSocketState);
    }
    here.Accept(id);
  });
  listener.Listen();
  RawConnection peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", static_cast<uint16_t>(listener.LocalPort())));
  ASSERT_TRUE(WaitFor(loop, [&] { return here.State() == 7; }));
  EXPECT_TRUE(refused);
  EXPECT_EQ(elsewhere.State(), 0);
  // Data is exchanged to show that the connection itself survived the refusal, not just the state.
  ASSERT_TRUE(peer.Send("ping"));
  ASSERT_TRUE(WaitFor(loop, [&] { return here.BytesAvailable() == 4; }));
  EXPECT_EQ(here.GetData(), "ping");
}

// A connected socket cannot take a second connection. The refusal leaves its own connection in
// state 7, and the request, accepted by nobody, is closed for the peer.
TEST(SocketListenTest, AcceptOnABusySocketFailsAndTheRequestIsClosed) {
  EventLoop loop;
  TestListener other(loop);
  Socket busy(loop);
  ASSERT_TRUE(ConnectTo(loop, busy, "127.0.0.1", other.port()));
  Socket listener(loop);
  listener.SetLocalPort(0);
  bool failed = false;
  listener.ConnectionRequest.Add([&](int32_t id) {
    try {
      busy.Accept(id);
    } catch (const Error& e) {
      failed = e.Number() == static_cast<int32_t>(ErrorCode::kWrongSocketState);
    }
  });
  listener.Listen();
  RawConnection peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", static_cast<uint16_t>(listener.LocalPort())));
  ASSERT_TRUE(WaitFor(loop, [&] { return failed; }));
  EXPECT_TRUE(peer.WaitPeerClosed(2000ms));
  EXPECT_EQ(busy.State(), 7);
}

TEST(SocketListenTest, PausedListenerLeavesClientsInTheKernelQueue) {
  EventLoop loop;
  TestListener server(loop);
  // Pausing stops only the taking of connections. The socket still listens, so the kernel
  // completes the handshakes and the three Connect calls below succeed.
  server.listener().SetAcceptPaused(true);
  EXPECT_TRUE(server.listener().AcceptPaused());
  std::vector<RawConnection> peers(3);
  for (auto& peer : peers) ASSERT_TRUE(peer.Connect("127.0.0.1", server.port()));
  EXPECT_FALSE(WaitFor(
      loop, [&] { return server.count() > 0; }, 100ms));
  server.listener().SetAcceptPaused(false);
  ASSERT_TRUE(server.WaitAccepted(3));
  // The kernel hands out waiting connections in the order they came, so accepted(i) belongs to
  // peers[i].
  for (size_t i = 0; i < 3; ++i) {
    Receiver received(server.accepted(i));
    ASSERT_TRUE(peers[i].Send("hello"));
    ASSERT_TRUE(WaitFor(loop, [&] { return received.text == "hello"; }));
  }
}

TEST(SocketListenTest, PausingFromTheRequestHandlerHoldsTheNextClient) {
  EventLoop loop;
  Socket listener(loop);
  listener.SetLocalPort(0);
  // Each Socket is held by pointer so that it stays at its address when the vector grows.
  std::vector<std::unique_ptr<Socket>> accepted;
  listener.ConnectionRequest.Add([&](int32_t id) {
    accepted.push_back(std::make_unique<Socket>(loop));
    accepted.back()->Accept(id);
    // Pausing inside the event must hold for the very next client, although the listener is still
    // handling this request.
    listener.SetAcceptPaused(true);  // a ceiling of one connection
  });
  listener.Listen();
  uint16_t port = static_cast<uint16_t>(listener.LocalPort());
  RawConnection first;
  ASSERT_TRUE(first.Connect("127.0.0.1", port));
  ASSERT_TRUE(WaitFor(loop, [&] { return accepted.size() == 1; }));
  RawConnection second;
  ASSERT_TRUE(second.Connect("127.0.0.1", port));
  EXPECT_FALSE(WaitFor(
      loop, [&] { return accepted.size() > 1; }, 100ms));
  // Resuming takes the waiting client, and the handler then pauses the listener again.
  listener.SetAcceptPaused(false);
  ASSERT_TRUE(WaitFor(loop, [&] { return accepted.size() == 2; }));
}

}  // namespace
}  // namespace zorvanetic::testing

namespace zorvanetic::testing {
namespace {

// A program the host starts while sockets are open must not keep them open: the
// port is free again and the peer sees the close once the library closed them.
TEST(SocketChildProcessTest, ChildrenDoNotInheritSockets) {
  EventLoop loop;
  TestListener server(loop);
  uint16_t port = server.port();
  RawConnection peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", port));
  ASSERT_TRUE(server.WaitAccepted(1));
  // The child starts while the listener and the accepted connection are open. An inherited copy
  // would keep both alive after Close: the peer would see no end and the port would stay in use.
  // Its 20 seconds outlast the 2-second wait, so the child's own exit cannot hide that.
  BackgroundProcess child("/bin/sleep", {"20"});
  server.accepted(0).Close();
  EXPECT_TRUE(peer.WaitPeerClosed(2000ms));
  server.listener().Close();
  Socket again(loop);
  again.SetLocalPort(port);
  EXPECT_NO_THROW(again.Listen());
  // Killing the child spares the test the rest of its sleep.
  child.Stop(SIGKILL);
}

}  // namespace
}  // namespace zorvanetic::testing

namespace zorvanetic::testing {
namespace {

// A connection waiting for Accept is kept from programs started meanwhile too: one
// that no handler accepts is closed for the peer although a child was started.
TEST(SocketChildProcessTest, ChildStartedBeforeAcceptDoesNotInheritTheConnection) {
  EventLoop loop;
  Socket listener(loop);
  listener.SetLocalPort(0);
  std::unique_ptr<BackgroundProcess> child;
  listener.ConnectionRequest.Add([&](int32_t) {
    // The child starts inside the event, when the connection is already out of the kernel's queue
    // but no Accept has run. Keeping it from children therefore cannot be left to Accept.
    child = std::make_unique<BackgroundProcess>("/bin/sleep", std::vector<std::string>{"20"});
  });
  listener.Listen();
  RawConnection peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", static_cast<uint16_t>(listener.LocalPort())));
  ASSERT_TRUE(WaitFor(loop, [&] { return child != nullptr; }));
  // The peer sees the close while the child still runs, so the child holds no copy of the
  // connection.
  EXPECT_TRUE(peer.WaitPeerClosed(2000ms));
  child->Stop(SIGKILL);
}

}  // namespace
}  // namespace zorvanetic::testing
