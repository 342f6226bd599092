// Verify that CallFunction sends the request byte for byte, with the connection's own endpoint.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "scripted_peer.h"
#include "zorvanetic/client/rpc_client_su.h"

namespace zorvanetic {
namespace {

using testing::AnswerText;
using testing::kEnd;
using testing::RawConnection;
using testing::ScriptedPeer;

// What the peer learned from one call. The peer's script fills it through a reference, and
// CaptureRequest hands it to a test only after joining the peer, so no test reads it half written.
struct SeenRequest {
  std::string bytes;
  std::string peer_address;  // the client's address as the server sees it
  uint16_t peer_port = 0;
};

// Takes the client's endpoint from the socket instead of the request text, which gives the test an
// independent value to compare the ClientAddress and ClientPort lines with. If getpeername fails,
// the address stays empty and the port 0, so the test's address check fails.
void ReadPeerName(int fd, SeenRequest& seen) {
  // Large enough for either address family; ss_family then tells which structure to read it as.
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    // The port is stored in network byte order. Without ntohs, port 1055 (0x041F) would read as
    // 7940 (0x1F04) on a little-endian machine.
    seen.peer_port = ntohs(v4->sin_port);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    seen.peer_port = ntohs(v6->sin6_port);
  }
  seen.peer_address = text;
}

std::string HostName() {
  // Zero-filled and passed with one byte less than its size, so the text stays terminated even if
  // the system cuts a long name short.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// Runs `call` against a peer that records the request and then answers it.
SeenRequest CaptureRequest(RpcClientSU& client, const std::string& address,
                           const std::function<bool()>& call) {
  // Declared before the peer because the peer's script writes to it by reference.
  SeenRequest seen;
  ScriptedPeer peer(
      [&seen](RawConnection& c) {
        ReadPeerName(c.fd(), seen);
        seen.bytes = c.ReceiveUntil(kEnd);
        // The answer must be complete for CallFunction to return true, which the check on the call
        // below expects.
        c.Send(AnswerText("OK", "ParameterName(1):\r\nParameterValue(1):\r\n"));
        c.WaitPeerClosed();
      },
      address);
  client.SetServerAddress(address);
  // The port is known only once the peer exists, so the client is pointed at it here, before the
  // call runs.
  client.SetServerListeningPort(peer.port());
  client.SetAnswerTimeOut(20);
  EXPECT_TRUE(call());
  peer.Join();
  return seen;
}

class ClientRequest : public ::testing::TestWithParam<const char*> {};

TEST_P(ClientRequest, IsTheWorkedRequestWithTheRealLocalEndpoint) {
  platform::EventLoop loop;
  RpcClientSU client(loop);
  client.SetClientApplicationName("Orders");
  client.SetServerApplicationName("Stock");
  client.SetServerFunctionName("GetPrice");
  client.SetParameterValue("Item", Variant("A-100"));
  client.SetParameterValue("Qty", Variant(int32_t{3}));
  // The line break must travel as %10%13, since a raw CR LF would split the value over two request
  // lines.
  client.SetParameterValue("Note", Variant("two\r\nlines"));
  const std::string address = GetParam();
  uint16_t port = 0;
  // The port is read inside the callback because CaptureRequest sets it just before it runs the
  // call.
  SeenRequest seen = CaptureRequest(client, address, [&] {
    port = static_cast<uint16_t>(client.ServerListeningPort());
    return client.CallFunction();
  });

  EXPECT_EQ(seen.peer_address, address);
  // The order matters as well as the content: the lines are joined and compared with the received
  // bytes as one string.
  const std::vector<std::string> lines = {
      "ZorvanetVersion:1.0",
      "ClientAddress:" + seen.peer_address,
      "ClientPort:" + std::to_string(seen.peer_port),
      "ClientHostName:" + HostName(),
      "ClientApplicationName:Orders",
      "ServerAddress:" + address,
      "ServerListeningPort:" + std::to_string(port),
      "ServerApplicationName:Stock",
      "ServerFunctionName:GetPrice",
      "ParameterName(1):Item",
      "ParameterValue(1):A-100",
      "ParameterName(2):Qty",
      "ParameterValue(2):3",
      "ParameterName(3):Note",
      "ParameterValue(3):two%10%13lines",
      "EOMflag:Yes",
  };
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  EXPECT_EQ(seen.bytes, expected);
  // The request leaves the control's own client fields alone; the answer fills them.
  EXPECT_EQ(client.ClientAddress(), "192.0.2.20");
  // 1055 comes from the ClientPort line of the scripted answer, whereas the request carried the
  // socket's real port, seen.peer_port.
  EXPECT_EQ(client.ClientPort(), 1055);
}

INSTANTIATE_TEST_SUITE_P(Loopback, ClientRequest, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the address itself cannot serve as one.
                           return std::string(info.param) == "::1" ? "IPv6" : "IPv4";
                         });

// The names that lines 8 and 9 carry for the given arguments, the properties
// having been set to "App" and "Fn" before the call.
struct NamesCase {
  // nullopt keeps the property set before the call, while an empty string replaces it. With "F3"
  // and nullopt the request names function F3 and application App.
  std::optional<std::string> function;
  std::optional<std::string> application;
  std::string sent_application;
  std::string sent_function;
};

TEST(ClientRequestNames, PassedNamesAreStoredBeforeConnectingOmittedOnesKept) {
  const NamesCase cases[] = {
      {std::nullopt, std::nullopt, "App", "Fn"},
      {"F2", "A2", "A2", "F2"},
      {"", "", "", ""},
      {"F3", std::nullopt, "App", "F3"},
  };
  for (const NamesCase& c : cases) {
    // A new client for each case, because a passed name is stored in the control and would carry
    // over into the next case.
    platform::EventLoop loop;
    RpcClientSU client(loop);
    client.SetServerApplicationName("App");
    client.SetServerFunctionName("Fn");
    SeenRequest seen = CaptureRequest(
        client, "127.0.0.1", [&] { return client.CallFunction(c.function, c.application); });
    // Both lines are searched for as one text, which also proves that they are adjacent and that
    // the application comes first. The closing CR LF stops a longer function name, such as Fn2,
    // from matching Fn.
    std::string expected = "ServerApplicationName:" + c.sent_application +
                           "\r\nServerFunctionName:" + c.sent_function + "\r\n";
    EXPECT_NE(seen.bytes.find(expected), std::string::npos) << seen.bytes;
  }
}

TEST(ClientRequestNames, EmptyListSendsTheEmptyFirstParameter) {
  platform::EventLoop loop;
  RpcClientSU client(loop);
  // A cleared list still has one column with a blank name and value, so the request carries
  // parameter 1 with both texts empty.
  client.ClearParameters();
  SeenRequest seen = CaptureRequest(client, "127.0.0.1", [&] { return client.CallFunction(); });
  const std::string tail =
      "ServerFunctionName:\r\nParameterName(1):\r\nParameterValue(1):\r\n"
      "EOMflag:Yes\r\n";
  // Stops the test on a short request; otherwise the unsigned subtraction below would wrap round
  // and substr would throw.
  ASSERT_GE(seen.bytes.size(), tail.size());
  EXPECT_EQ(seen.bytes.substr(seen.bytes.size() - tail.size()), tail);
}

}  // namespace
}  // namespace zorvanetic
