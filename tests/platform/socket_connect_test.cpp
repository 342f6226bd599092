// Verify that sockets connect, exchange text and close on loopback, and that failed connects end in
// state 9.
#include <gtest/gtest.h>

#include "platform/platform_fixture.h"

namespace zorvanetic::testing {
namespace {

// Clients connect over loopback, exchange text with a TestListener and close, and the outcome is
// read from states, addresses and Receiver counts. Connect only starts the attempt, so tests run
// the loop until it has succeeded or failed, whereas misuse such as a bad port throws from the
// call itself. The states checked are 0 for closed, 7 for connected, 8 for closed by the peer and
// 9 for failed.
struct HostCase {
  const char* name;
  const char* host;
  const char* expected_remote_ip;
};

class ConnectHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(ConnectHostTest, ConnectsSendsReceivesAndCloses) {
  EventLoop loop;
  TestListener server(loop);
  Socket client(loop);
  ASSERT_TRUE(ConnectTo(loop, client, GetParam().host, server.port()));
  ASSERT_TRUE(server.WaitAccepted(1));
  Socket& accepted = server.accepted(0);
  EXPECT_EQ(accepted.State(), 7);
  EXPECT_EQ(client.RemoteHostIP(), GetParam().expected_remote_ip);
  // On loopback both ends share one address, so the server must see the same IP as the client. The
  // port checks below pair each end's local port with the other's remote port.
  EXPECT_EQ(accepted.RemoteHostIP(), GetParam().expected_remote_ip);
  EXPECT_EQ(accepted.RemoteHostIP(), client.LocalIP());
  EXPECT_EQ(accepted.LocalPort(), server.port());
  EXPECT_NE(client.LocalPort(), 0);
  EXPECT_EQ(accepted.RemotePort(), client.LocalPort());

  // Both receivers are attached before anything is sent, so no text can arrive unobserved.
  Receiver at_server(accepted);
  Receiver at_client(client);
  client.SendData("question\r\n");
  ASSERT_TRUE(WaitFor(loop, [&] { return at_server.text == "question\r\n"; }));
  accepted.SendData("answer\r\n");
  ASSERT_TRUE(WaitFor(loop, [&] { return at_client.text == "answer\r\n"; }));

  client.Close();
  EXPECT_EQ(client.State(), 0);
  // Closing one end raises Close only at the other, which stays in state 8 until it calls Close
  // itself.
  ASSERT_TRUE(WaitFor(loop, [&] { return at_server.closes == 1; }));
  EXPECT_EQ(accepted.State(), 8);
  EXPECT_EQ(at_client.closes, 0);  // no close event for the socket's own Close
  accepted.Close();
  EXPECT_EQ(accepted.State(), 0);
}

INSTANTIATE_TEST_SUITE_P(Loopback, ConnectHostTest,
                         ::testing::Values(HostCase{"IPv4", "127.0.0.1", "127.0.0.1"},
                                           HostCase{"IPv6", "::1", "::1"},
                                           HostCase{"LocalHost", "localhost", "127.0.0.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Host and port are functions so that they are evaluated when the case runs. UnusedPort is thus
// asked just before the connect, not while the suite is being registered.
struct FailureCase {
  const char* name;
  std::function<std::string()> host;
  std::function<int32_t()> port;
  ErrorCode expected;
};

class ConnectFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConnectFailureTest, EndsInErrorStateWithoutBlockingTheLoop) {
  EventLoop loop;
  Socket client(loop);
  Receiver events(client);
  Timer ticker(loop);
  int ticks = 0;
  ticker.Tick.Add([&] { ++ticks; });
  ticker.SetInterval(1);
  ticker.SetEnabled(true);

  client.SetRemoteHost(GetParam().host());
  client.SetRemotePort(GetParam().port());
  auto before = std::chrono::steady_clock::now();
  client.Connect();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);  // returned at once
  // The failure must arrive later through the loop, even for an empty host name.
  EXPECT_NE(client.State(), 9);
  ASSERT_TRUE(WaitFor(
      loop, [&] { return client.State() == 9; }, 20s));
  // A connect that never succeeded reports one error and no Close event, as there was no
  // connection to end.
  ASSERT_EQ(events.errors.size(), 1u);
  EXPECT_EQ(events.errors[0], static_cast<int32_t>(GetParam().expected));
  EXPECT_EQ(events.closes, 0);
  client.Close();
  EXPECT_EQ(client.State(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectFailureTest,
    ::testing::Values(FailureCase{"Refused", [] { return std::string("127.0.0.1"); },
                                  [] { return static_cast<int32_t>(UnusedPort()); },
                                  ErrorCode::kConnectionRefused},
                      FailureCase{"RefusedIPv6", [] { return std::string("::1"); },
                                  [] { return static_cast<int32_t>(UnusedPort()); },
                                  ErrorCode::kConnectionRefused},
                      FailureCase{"EmptyHost", [] { return std::string(); }, [] { return 80; },
                                  ErrorCode::kHostNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectTest, InvalidPortFailsAtOnceAndAnyNumberIsStored) {
  EventLoop loop;
  Socket client(loop);
  client.SetRemoteHost("127.0.0.1");
  // The values -1 and 65536 lie just outside the 16-bit port range. SetRemotePort stores them
  // unchecked, and Connect rejects them before the state leaves 0.
  for (int32_t port : {-1, 65536, 100000}) {
    client.SetRemotePort(port);
    EXPECT_EQ(client.RemotePort(), port);
    try {
      client.Connect();
      // ADD_FAILURE records the failure without throwing an Error, so the catch block below does
      // not hide it.
      ADD_FAILURE() << "port " << port << " accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), static_cast<int32_t>(ErrorCode::kInvalidPort));
      EXPECT_EQ(e.Description(), "Invalid port number");
    }
    EXPECT_EQ(client.State(), 0);
  }
}

TEST(ConnectTest, ConnectWhileConnectedIsWrongState) {
  EventLoop loop;
  TestListener server(loop);
  Socket client(loop);
  ASSERT_TRUE(ConnectTo(loop, client, "127.0.0.1", server.port()));
  try {
    client.Connect();
    ADD_FAILURE() << "second Connect accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), static_cast<int32_t>(ErrorCode::kWrongSocketState));
  }
  // The rejected call must leave the existing connection untouched.
  EXPECT_EQ(client.State(), 7);
}

TEST(ConnectTest, SocketCanConnectAgainAfterCloseOrError) {
  EventLoop loop;
  TestListener server(loop);
  Socket client(loop);
  client.SetRemoteHost("127.0.0.1");
  client.SetRemotePort(UnusedPort());
  client.Connect();
  ASSERT_TRUE(WaitFor(loop, [&] { return client.State() == 9; }));
  // Connect must work straight from state 9, without Close first. ConnectTo stops waiting when it
  // sees the error state, so Connect has to leave that state before it returns.
  ASSERT_TRUE(ConnectTo(loop, client, "127.0.0.1", server.port()));
  client.Close();
  ASSERT_TRUE(ConnectTo(loop, client, "127.0.0.1", server.port()));
  // TestListener keeps the sockets it accepted, so the connection closed above still counts
  // towards the two.
  EXPECT_TRUE(server.WaitAccepted(2));
}

TEST(ConnectTest, SendDataOnClosedSocketIsWrongState) {
  EventLoop loop;
  Socket socket(loop);
  // Sending needs a connection, so state 0 makes the call throw instead of queuing the text.
  EXPECT_THROW(socket.SendData("x"), Error);
  socket.Close();  // Close on a closed socket is fine
  EXPECT_EQ(socket.State(), 0);
}

TEST(ConnectTest, LocalNamesAndAddresses) {
  EventLoop loop;
  Socket socket(loop);
  EXPECT_FALSE(socket.LocalHostName().empty());
  // LocalIP must give an address even though this socket never connected. IPv6 text contains
  // colons, so finding none means the dotted form.
  std::string ip = socket.LocalIP();
  EXPECT_FALSE(ip.empty());
  EXPECT_EQ(ip.find(':'), std::string::npos) << ip;  // dotted IPv4
}

}  // namespace
}  // namespace zorvanetic::testing
