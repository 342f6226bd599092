// Verify that a server takes over a listening socket made elsewhere (as a service manager
// hands one over), serves on it as on its own, refuses descriptors that are not such a
// socket, and counts what it has served.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

// A blocking IPv4 socket on 127.0.0.1 and a port the system chose; listening when `listen`.
int LoopbackSocket(bool listen, uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  if (listen) {
    EXPECT_EQ(::listen(fd, 16), 0);
  }
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  *port = ntohs(address.sin_port);
  return fd;
}

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

class AdoptedListenerTest : public ServerTest {
 protected:
  // The fixture's own listener is not used: each test hands one over.
  void SetUp() override {}
};

TEST_F(AdoptedListenerTest, ServesConnectionsThatWaitedBeforeTheHandOver) {
  uint16_t port = 0;
  const int fd = LoopbackSocket(true, &port);
  // A client connects and sends before the server has the socket: the kernel holds it.
  RawConnection early;
  ASSERT_TRUE(early.Connect("127.0.0.1", port));
  ASSERT_TRUE(early.Send(SimpleRequest("First", "P", "1")));
  RecordRequests([this](int16_t id) { server().ReturnFunction(id); });
  server().WaitRequestOn(fd);
  EXPECT_EQ(server().BoundPort(), port);
  // Made non-blocking and close-on-exec: the loop never blocks on it, no child inherits it.
  EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(ReceiveUntil(early, "EOMflag:Yes\r\n").find("ServerFunctionName:First"),
            std::string::npos);
  port_ = port;
  RawConnection later = Connect();
  ASSERT_TRUE(later.Send(SimpleRequest("Second", "P", "2")));
  EXPECT_NE(ReceiveUntil(later, "EOMflag:Yes\r\n").find("ServerFunctionName:Second"),
            std::string::npos);
  EXPECT_EQ(requests_.size(), 2u);
  // StopWaiting closes the descriptor, as it closes a listener of the server's own.
  server().StopWaiting();
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(server().BoundPort(), 0);
}

// Each case makes a descriptor the server must refuse; the server owns it all the same
// and closes it, and can then listen normally.
struct RefusedCase {
  const char* name;
  int (*make)();
};

int NotListening() {
  uint16_t port = 0;
  return LoopbackSocket(false, &port);
}
int Datagram() { return ::socket(AF_INET, SOCK_DGRAM, 0); }
int LocalStream() {
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  return pair[0];
}
int NotASocket() {
  int pipe_ends[2];
  EXPECT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[1]);
  return pipe_ends[0];
}

class RefusedDescriptorTest : public AdoptedListenerTest,
                              public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDescriptorTest, ThrowsClosesItAndLeavesTheServerUsable) {
  const int fd = GetParam().make();
  ASSERT_GE(fd, 0);
  EXPECT_THROW(server().WaitRequestOn(fd), Error);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(server().BoundPort(), 0);
  server().SetServerListeningPort(0);
  server().WaitRequest();
  EXPECT_NE(server().BoundPort(), 0);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, RefusedDescriptorTest,
                         ::testing::Values(RefusedCase{"BoundNotListening", NotListening},
                                           RefusedCase{"Datagram", Datagram},
                                           RefusedCase{"LocalStream", LocalStream},
                                           RefusedCase{"Pipe", NotASocket}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdoptedListenerTest, NegativeDescriptorFailsAtOnce) {
  EXPECT_THROW(server().WaitRequestOn(-1), Error);
  EXPECT_EQ(server().BoundPort(), 0);
}

TEST_F(AdoptedListenerTest, AServerListeningAlreadyRefusesAndClosesTheDescriptor) {
  server().SetServerListeningPort(0);
  server().WaitRequest();
  uint16_t port = 0;
  const int fd = LoopbackSocket(true, &port);
  try {
    server().WaitRequestOn(fd);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), static_cast<int32_t>(ErrorCode::kWrongSocketState));
  }
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_NE(server().BoundPort(), port);
}

TEST_F(AdoptedListenerTest, CountersAddUpConnectionsRequestsAnswersAndText) {
  server().SetServerListeningPort(0);
  server().WaitRequest();
  port_ = static_cast<uint16_t>(server().BoundPort());
  RecordRequests([this](int16_t id) { server().ReturnFunction(id); });
  EXPECT_EQ(server().GetCounters().connections_accepted, 0u);
  const std::string request = SimpleRequest("Count", "P", "value");
  size_t answered_bytes = 0;
  for (int i = 0; i < 3; ++i) {
    RawConnection client = Connect();
    ASSERT_TRUE(client.Send(request));
    answered_bytes += ReceiveUntil(client, "EOMflag:Yes\r\n").size();
  }
  // One that never completes its request: accepted and counted in, never answered.
  const std::string first_line = "ZorvanetVersion:1.0\r\n";
  RawConnection silent = Connect();
  ASSERT_TRUE(silent.Send(first_line));
  const uint64_t all_in = 3 * request.size() + first_line.size();
  ASSERT_TRUE(PumpUntil([&] { return server().GetCounters().bytes_received == all_in; }));
  const RpcServerMU::Counters counters = server().GetCounters();
  EXPECT_EQ(counters.connections_accepted, 4u);
  EXPECT_EQ(counters.requests_announced, 3u);
  EXPECT_EQ(counters.answers_sent, 3u);
  EXPECT_EQ(counters.bytes_received, all_in);
  EXPECT_EQ(counters.bytes_sent, answered_bytes);
}

}  // namespace
}  // namespace zorvanetic::testing
