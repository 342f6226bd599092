// Verify that a socket raises Close on the peer's orderly close, on a reset and on send failures,
// and survives being destroyed in its own handlers.
#include <gtest/gtest.h>

#include <memory>

#include "platform/platform_fixture.h"

namespace zorvanetic::testing {
namespace {

// Connections are ended by the peer, by the socket's own Close or by destroying the socket object,
// and the tests count the events that follow. A raw peer lets a test shut down or reset the remote
// end at a chosen moment, while Receiver collects text, closes and error numbers. To show that
// something does not happen, a test runs the loop for a short while and expects that wait to fail.
// Tables vary how the peer ends, which handler destroys the socket and how a pending connect is
// abandoned.
struct PeerEnd {
  const char* name;
  void (*end)(RawConnection&);
  int16_t state_after;
  std::vector<int32_t> errors;
};

class SocketPeerEndTest : public ::testing::TestWithParam<PeerEnd> {};

TEST_P(SocketPeerEndTest, RaisesCloseOnceAndKeepsDataReceivedBefore) {
  EventLoop loop;
  RawListener raw_listener;
  Socket socket(loop);
  Receiver events(socket);
  ASSERT_TRUE(ConnectTo(loop, socket, "127.0.0.1", raw_listener.port()));
  RawConnection peer = raw_listener.Accept();
  ASSERT_TRUE(peer.Send("last words"));
  // The text must be read before the peer ends the connection, because a reset can discard data
  // that is still waiting in the receive buffer.
  ASSERT_TRUE(WaitFor(loop, [&] { return events.text == "last words"; }));
  GetParam().end(peer);
  ASSERT_TRUE(WaitFor(loop, [&] { return events.closes > 0; }));
  EXPECT_EQ(events.closes, 1);
  EXPECT_EQ(socket.State(), GetParam().state_after);
  EXPECT_EQ(events.errors, GetParam().errors);
  // The socket's own Close brings state 8 or 9 back to 0 and must not raise a second Close event.
  // The wait after it gives a late one time to appear.
  socket.Close();
  EXPECT_EQ(socket.State(), 0);
  EXPECT_FALSE(WaitFor(
      loop, [&] { return events.closes > 1; }, 30ms));
}

// A full close and a half close look alike to the reading side, as both deliver the end of the
// stream, so both expect state 8 and no error. A reset expects state 9 and one error besides the
// Close event. The lambdas capture nothing, which lets them convert to the plain function pointer
// in PeerEnd.
INSTANTIATE_TEST_SUITE_P(
    Ends, SocketPeerEndTest,
    ::testing::Values(PeerEnd{"OrderlyClose", [](RawConnection& c) { c.Close(); }, 8, {}},
                      PeerEnd{"HalfClose", [](RawConnection& c) { c.ShutdownWrite(); }, 8, {}},
                      PeerEnd{"Reset",
                              [](RawConnection& c) { c.Reset(); },
                              9,
                              {static_cast<int32_t>(ErrorCode::kConnectionReset)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketCloseTest, HalfClosedPeerStillGetsTheAnswer) {
  EventLoop loop;
  RawListener raw_listener;
  Socket socket(loop);
  Receiver events(socket);
  ASSERT_TRUE(ConnectTo(loop, socket, "127.0.0.1", raw_listener.port()));
  RawConnection peer = raw_listener.Accept();
  peer.ShutdownWrite();
  ASSERT_TRUE(WaitFor(loop, [&] { return events.closes == 1; }));
  // TCP ends each direction separately, so after the Close event for the peer's half the socket
  // must still accept data and deliver it.
  socket.SendData("answer");
  EXPECT_EQ(peer.ReceiveUntil("answer"), "answer");
}

TEST(SocketCloseTest, SendingToAResetPeerRaisesCloseOnce) {
  EventLoop loop;
  RawListener raw_listener;
  Socket socket(loop);
  Receiver events(socket);
  ASSERT_TRUE(ConnectTo(loop, socket, "127.0.0.1", raw_listener.port()));
  RawConnection peer = raw_listener.Accept();
  peer.Reset();
  // Whether the read or the write notices first, the connection ends once.
  for (int i = 0; i < 50 && events.closes == 0; ++i) {
    // State 7 means connected. The check avoids sending once the reset has been noticed, and the
    // short waits let the loop report it. With 50 rounds of 10 ms the loop gives up after about
    // half a second.
    if (socket.State() == 7) socket.SendData(std::string(64 * 1024, 'z'));
    WaitFor(
        loop, [&] { return events.closes > 0; }, 10ms);
  }
  EXPECT_EQ(events.closes, 1);
  EXPECT_EQ(socket.State(), 9);
  // Only the presence of an error is checked, as its number may depend on whether the read or the
  // write failed.
  EXPECT_FALSE(events.errors.empty());
}

TEST(SocketCloseTest, CloseDiscardsPendingWorkAndRaisesNothing) {
  EventLoop loop;
  TestListener server(loop);
  Socket client(loop);
  ASSERT_TRUE(ConnectTo(loop, client, "127.0.0.1", server.port()));
  Receiver events(client);
  int completes = 0;
  client.SendComplete.Add([&] { ++completes; });
  // Eight MiB is meant to exceed what the system takes at once, so that Close finds data still
  // unsent. Neither SendComplete nor Close may be raised for it afterwards.
  client.SendData(std::string(8 * 1024 * 1024, 'q'));
  client.Close();
  EXPECT_EQ(client.State(), 0);
  EXPECT_EQ(client.BytesAvailable(), 0u);
  EXPECT_FALSE(WaitFor(
      loop, [&] { return completes > 0 || events.closes > 0; }, 50ms));
  EXPECT_TRUE(events.errors.empty());
}

// A handler that destroys the socket whose event it handles: the rest of that
// event and any later completion must find the socket gone and do nothing.
struct DestroyCase {
  const char* name;
  bool on_data;  // destroy in DataArrival, else in Close
};

class SocketDestroyInHandlerTest : public ::testing::TestWithParam<DestroyCase> {};

TEST_P(SocketDestroyInHandlerTest, IsSafe) {
  EventLoop loop;
  RawListener raw_listener;
  auto socket = std::make_unique<Socket>(loop);
  ASSERT_TRUE(ConnectTo(loop, *socket, "127.0.0.1", raw_listener.port()));
  RawConnection peer = raw_listener.Accept();
  int calls = 0;
  // Resetting comes last, so the handler uses nothing of its own once the socket is gone.
  auto destroy = [&] {
    ++calls;
    socket.reset();
  };
  if (GetParam().on_data) {
    socket->DataArrival.Add([&](int32_t) { destroy(); });
  } else {
    socket->CloseEvent.Add(destroy);
  }
  socket->DataArrival.Add([&](int32_t) {});  // a second handler still runs safely
  // The peer does not read this text, so the send may still be in progress when the handler
  // destroys the socket. The byte sent by the peer then triggers DataArrival.
  socket->SendData(std::string(1024 * 1024, 'w'));
  ASSERT_TRUE(peer.Send("x"));
  if (!GetParam().on_data) peer.Reset();
  ASSERT_TRUE(WaitFor(loop, [&] { return socket == nullptr; }));
  // Destroying the socket in DataArrival must also end the connection for the peer. The second
  // operand excuses the Close case, where the peer has already reset its own end.
  EXPECT_TRUE(peer.WaitPeerClosed(2000ms) || !GetParam().on_data);
  EXPECT_FALSE(WaitFor(
      loop, [&] { return calls > 1; }, 30ms));
}

INSTANTIATE_TEST_SUITE_P(Handlers, SocketDestroyInHandlerTest,
                         ::testing::Values(DestroyCase{"DataArrival", true},
                                           DestroyCase{"Close", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvanetic::testing

namespace zorvanetic::testing {
namespace {

struct AbandonCase {
  const char* name;
  const char* host;
  bool destroy;  // else Close
};

class SocketAbandonConnectTest : public ::testing::TestWithParam<AbandonCase> {};

// Closing or destroying a socket while it resolves or connects raises nothing
// later, and a closed one connects again normally.
TEST_P(SocketAbandonConnectTest, RaisesNothingLater) {
  EventLoop loop;
  TestListener server(loop);
  auto socket = std::make_unique<Socket>(loop);
  int events = 0;
  socket->ErrorEvent.Add([&](const Error&) { ++events; });
  socket->CloseEvent.Add([&] { ++events; });
  socket->SetRemoteHost(GetParam().host);
  socket->SetRemotePort(server.port());
  socket->Connect();
  // The loop has not been run by the test since Connect, so the attempt is abandoned before its
  // outcome can be handled here.
  if (GetParam().destroy) {
    socket.reset();
  } else {
    socket->Close();
    EXPECT_EQ(socket->State(), 0);
  }
  EXPECT_FALSE(WaitFor(
      loop, [&] { return events > 0; }, 50ms));
  // Only the Close cases still have a socket. It must stay in state 0 and then connect with the
  // same object.
  if (socket) {
    EXPECT_EQ(socket->State(), 0);
    ASSERT_TRUE(ConnectTo(loop, *socket, "127.0.0.1", server.port()));
  }
}

// A host name has to be looked up while a numeric address does not, so the cases aim at different
// stages of Connect.
INSTANTIATE_TEST_SUITE_P(Abandon, SocketAbandonConnectTest,
                         ::testing::Values(AbandonCase{"CloseResolving", "localhost", false},
                                           AbandonCase{"DestroyResolving", "localhost", true},
                                           AbandonCase{"CloseNumeric", "127.0.0.1", false},
                                           AbandonCase{"DestroyNumeric", "::1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvanetic::testing
