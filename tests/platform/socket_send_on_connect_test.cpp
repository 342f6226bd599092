// Verify that a connection's first text written while its connect is in progress goes out
// exactly once, in order with what follows: at once when the connection is there, after the
// connect when the peer's queue made it wait, and not at all (the connect's error instead)
// when the connect fails.
#include <memory>
#include <string>

#include "platform/platform_fixture.h"
#include "platform/socket/send_on_connect.h"
#include "support/raw_socket.h"

namespace zorvanetic::testing {
namespace {

using platform::CanSendOnConnect;
using platform::SendOnConnect;
using platform::SentOnConnectWaiting;

// Counts SendComplete beside what Receiver keeps.
struct Sender : Receiver {
  explicit Sender(Socket& socket) : Receiver(socket) {
    socket.SendComplete.Add([this] { ++completes; });
  }
  int completes = 0;
};

// Starts the connect and runs the loop until the first text may go with it, or the
// connect has failed already.
bool StartConnect(EventLoop& loop, Socket& socket, uint16_t port) {
  socket.SetRemoteHost("127.0.0.1");
  socket.SetRemotePort(port);
  socket.Connect();
  EXPECT_FALSE(CanSendOnConnect(socket));  // the connect's first step runs from the loop
  return WaitFor(loop,
                 [&] {
                   return CanSendOnConnect(socket) || socket.StateKind() == SocketState::kError;
                 }) &&
         CanSendOnConnect(socket);
}

TEST(SocketSendOnConnectTest, TextGoesAtOnceWhenTheConnectionIsThere) {
  EventLoop loop;
  RawListener peer;
  Socket socket(loop);
  Sender sender(socket);
  ASSERT_TRUE(StartConnect(loop, socket, peer.port()));

  SendOnConnect(socket, "first\r\n");
  EXPECT_EQ(socket.StateKind(), SocketState::kConnected);  // a loopback connect is done
  EXPECT_FALSE(SentOnConnectWaiting(socket));
  EXPECT_FALSE(CanSendOnConnect(socket));
  EXPECT_EQ(sender.completes, 0);  // completed from the loop, never inside the call
  socket.SendData("second\r\n");

  ASSERT_TRUE(WaitFor(loop, [&] { return sender.completes == 2; }));
  RawConnection accepted = peer.Accept();
  ASSERT_TRUE(accepted.IsOpen());
  EXPECT_EQ(accepted.ReceiveUntil("second\r\n"), "first\r\nsecond\r\n");
  ASSERT_TRUE(accepted.Send("answer\r\n"));
  ASSERT_TRUE(WaitFor(loop, [&] { return sender.text == "answer\r\n"; }));
  EXPECT_TRUE(sender.errors.empty());
  EXPECT_EQ(socket.RemotePort(), peer.port());
}

TEST(SocketSendOnConnectTest, RefusedConnectDropsTheTextAndFailsFromTheLoop) {
  EventLoop loop;
  Socket socket(loop);
  Sender sender(socket);
  const uint16_t port = UnusedPort();
  if (StartConnect(loop, socket, port)) {
    SendOnConnect(socket, "lost\r\n");
    EXPECT_TRUE(sender.errors.empty());  // told from the loop, not inside the call
  }
  ASSERT_TRUE(WaitFor(loop, [&] { return socket.StateKind() == SocketState::kError; }));
  ASSERT_EQ(sender.errors.size(), 1u);
  EXPECT_EQ(sender.completes, 0);
  EXPECT_FALSE(SentOnConnectWaiting(socket));
  Socket plain(loop);  // the same connect without a text: the same error
  Receiver plain_receiver(plain);
  EXPECT_FALSE(ConnectTo(loop, plain, "127.0.0.1", port));
  ASSERT_EQ(plain_receiver.errors.size(), 1u);
  EXPECT_EQ(sender.errors[0], plain_receiver.errors[0]);

  // The socket connects afresh, and its first text is its own.
  RawListener peer;
  ASSERT_TRUE(StartConnect(loop, socket, peer.port()));
  SendOnConnect(socket, "again\r\n");
  RawConnection accepted = peer.Accept();
  ASSERT_TRUE(accepted.IsOpen());
  EXPECT_EQ(accepted.ReceiveUntil("again\r\n"), "again\r\n");
  ASSERT_TRUE(WaitFor(loop, [&] { return sender.completes == 1; }));
}

TEST(SocketSendOnConnectTest, TextWaitsForAConnectThePeersQueueDelays) {
  EventLoop loop;
  FullQueueListener peer;
  if (!peer.full()) GTEST_SKIP() << "the system took every connection: no queue to fill";
  Socket socket(loop);
  Sender sender(socket);
  ASSERT_TRUE(StartConnect(loop, socket, peer.port()));

  SendOnConnect(socket, "first\r\n");
  EXPECT_EQ(socket.StateKind(), SocketState::kConnecting);
  EXPECT_TRUE(SentOnConnectWaiting(socket));
  EXPECT_FALSE(CanSendOnConnect(socket));
  EXPECT_THROW(socket.SendData("too early\r\n"), Error);

  peer.Drain();  // the SYN sent again (about a second later) is answered now
  ASSERT_TRUE(WaitFor(loop, [&] { return socket.StateKind() == SocketState::kConnected; }));
  EXPECT_FALSE(SentOnConnectWaiting(socket));
  socket.SendData("second\r\n");
  ASSERT_TRUE(WaitFor(loop, [&] { return sender.completes == 2; }));
  RawConnection accepted = peer.Accept();
  ASSERT_TRUE(accepted.IsOpen());
  EXPECT_EQ(accepted.ReceiveUntil("second\r\n"), "first\r\nsecond\r\n");
  EXPECT_TRUE(sender.errors.empty());
}

TEST(SocketSendOnConnectTest, CloseWhileTheTextWaitsRaisesNothing) {
  EventLoop loop;
  FullQueueListener peer;
  if (!peer.full()) GTEST_SKIP() << "the system took every connection: no queue to fill";
  Socket socket(loop);
  Sender sender(socket);
  ASSERT_TRUE(StartConnect(loop, socket, peer.port()));
  SendOnConnect(socket, "first\r\n");
  socket.Close();
  EXPECT_EQ(socket.StateKind(), SocketState::kClosed);
  EXPECT_FALSE(SentOnConnectWaiting(socket));
  peer.Drain();
  bool never = false;
  WaitFor(
      loop, [&] { return never; }, 300ms);
  EXPECT_EQ(sender.completes, 0);
  EXPECT_TRUE(sender.errors.empty());
  EXPECT_EQ(sender.closes, 0);
}

}  // namespace
}  // namespace zorvanetic::testing
