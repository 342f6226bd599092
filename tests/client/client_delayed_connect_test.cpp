// Verify that a call whose connect the server's full accept queue delays sends its request
// once, when the connection is there, naming that connection's port, and that a time-out
// meanwhile names the connect.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "scripted_peer.h"
#include "zorvanetic/client/rpc_client_su.h"

namespace zorvanetic {
namespace {

using namespace std::chrono_literals;
using testing::AnswerText;
using testing::FullQueueListener;
using testing::kEnd;
using testing::RawConnection;

TEST(ClientDelayedConnect, RequestGoesOnceTheConnectionIsThere) {
  FullQueueListener peer;
  if (!peer.full()) GTEST_SKIP() << "the system took every connection: no queue to fill";
  platform::EventLoop loop;
  RpcClientSU client(loop);
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(peer.port());
  client.SetAnswerTimeOut(20);
  std::string request;
  uint16_t client_port = 0;
  std::thread server([&] {
    std::this_thread::sleep_for(200ms);  // the call's SYN was dropped by then
    peer.Drain();
    RawConnection connection = peer.Accept();
    if (!connection.IsOpen()) return;
    request = connection.ReceiveUntil(kEnd);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getpeername(connection.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    client_port = ntohs(address.sin_port);
    connection.Send(AnswerText("OK", ""));
    connection.WaitPeerClosed();
  });
  EXPECT_TRUE(client.CallFunction("GetPrice", "Stock"));
  server.join();
  EXPECT_EQ(client.FunctionReturnMessage(), "OK");
  ASSERT_NE(client_port, 0);
  EXPECT_NE(request.find("\r\nClientPort:" + std::to_string(client_port) + "\r\n"),
            std::string::npos)
      << request;
  EXPECT_EQ(request.find("ZorvanetVersion:1.0\r\n"), 0u);
  EXPECT_EQ(request.find("ZorvanetVersion", 1), std::string::npos);  // sent once
}

TEST(ClientDelayedConnect, TimeOutWhileTheConnectWaitsNamesTheConnect) {
  FullQueueListener peer;
  if (!peer.full()) GTEST_SKIP() << "the system took every connection: no queue to fill";
  platform::EventLoop loop;
  loop.SetTimeScale(0.1);  // a tick of 100 ms, well before the SYN is sent again
  RpcClientSU client(loop);
  int timeouts = 0;
  client.TimeOut.Add([&] { ++timeouts; });
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(peer.port());
  client.SetAnswerTimeOut(0);
  EXPECT_FALSE(client.CallFunction("GetPrice", "Stock"));
  EXPECT_EQ(timeouts, 1);
  EXPECT_EQ(client.FunctionReturnMessage(), "I999 - Time out while connecting");
}

}  // namespace
}  // namespace zorvanetic
