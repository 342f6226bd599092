// Verify that hostile input on a TLS port (garbage, a record that does not decrypt, a
// handshake cut short, a hello and a request trickled a byte at a time, 10,000 half-open
// handshakes) crashes nothing and leaks no descriptor: each such connection is closed,
// by its failure or by the idle time-out, without an event, and a good call is answered
// meanwhile.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_tls_client.h"
#include "support/raw_socket.h"
#include "support/worked_messages.h"
#include "tls/tls_fixture.h"
#include "zorvanetic/platform/timer.h"

namespace zorvanetic::testing {
namespace {

using Clock = std::chrono::steady_clock;

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count - 1;  // the directory's own
}

// Runs `tls`'s handshake over `connection` after the hello has gone; false when it failed.
bool FinishHandshake(MemoryTlsClient& tls, RawConnection& connection) {
  while (!tls.Handshake()) {
    if (const std::string out = tls.Outgoing(); !out.empty() && !connection.Send(out)) {
      return false;
    }
    const std::string in = connection.ReceiveSome(3000ms);
    if (in.empty()) return false;
    tls.Incoming(in);
  }
  const std::string last = tls.Outgoing();  // the client's Finished
  return last.empty() || connection.Send(last);
}

// The first flight of a real client: its ClientHello record.
std::string ClientHello(const std::string& ca) {
  MemoryTlsClient tls(ca);
  tls.Handshake();
  return tls.Outgoing();
}

class TlsHostileInputTest : public TlsFixture {
 protected:
  void SetUp() override {
    Listen(ServerOptions());
    descriptors_ = OpenDescriptors();
  }

  // Runs the loop while `peer` runs on a thread of its own, until it has returned.
  void WithPeer(const std::function<void(uint16_t port)>& peer) {
    std::atomic<bool> done{false};
    std::thread thread([&, port = static_cast<uint16_t>(server.BoundPort())] {
      peer(port);
      done = true;
      loop.Post([] {});
    });
    loop.WaitUntil([&] { return done.load(); });
    thread.join();
  }

  // Runs the loop until `condition` holds or `limit` has passed; returns `condition()`.
  bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    platform::Timer tick(loop);
    tick.Tick.Add([] {});
    tick.SetInterval(20);
    tick.SetEnabled(true);
    loop.WaitUntil([&] { return condition() || Clock::now() >= end; });
    return condition();
  }

  // After a hostile peer: the server has closed everything, announced nothing, and
  // holds no descriptor more than before; then a good call is answered.
  void ExpectCleanAfter(uint64_t announced_before = 0) {
    EXPECT_TRUE(RunUntil([this] { return server.OpenConnections() == 0; }, 10000ms));
    EXPECT_EQ(server.GetCounters().requests_announced, announced_before);
    EXPECT_EQ(OpenDescriptors(), descriptors_);
    ExpectGoodCall(ClientOptions());
  }

  int descriptors_ = 0;
};

TEST_F(TlsHostileInputTest, GarbageIsClosedAtOnceAndCounted) {
  server.SetIdleTimeOut(0);  // the failure closes it, not the time-out
  std::mt19937 random(23);
  std::string garbage(4096, '\0');
  for (char& byte : garbage) byte = static_cast<char>(random());
  bool closed = false;
  WithPeer([&](uint16_t port) {
    RawConnection peer;
    if (!peer.Connect("127.0.0.1", port)) return;
    peer.Send(garbage);
    closed = peer.WaitPeerClosed(5000ms);
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(server.GetCounters().tls_failures, 1u);
  ExpectCleanAfter();
}

// A record header that promises the largest record, then nothing more; and a hello cut
// off in its middle. Only the idle time-out ends them.
TEST_F(TlsHostileInputTest, AHandshakeCutShortIsEndedByTheIdleTimeOut) {
  server.SetIdleTimeOut(1);
  const std::string hello = ClientHello(certs.ca);
  const std::string cut[] = {hello.substr(0, hello.size() / 2),
                             std::string("\x16\x03\x01\x40\x00", 5), hello.substr(0, 1)};
  std::vector<double> seconds;
  WithPeer([&](uint16_t port) {
    std::vector<RawConnection> peers(std::size(cut));
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < peers.size(); ++i) {
      if (peers[i].Connect("127.0.0.1", port)) peers[i].Send(cut[i]);
    }
    for (RawConnection& peer : peers) {
      const bool closed = peer.WaitPeerClosed(8000ms);
      seconds.push_back(closed ? std::chrono::duration<double>(Clock::now() - start).count() : -1);
    }
  });
  ASSERT_EQ(seconds.size(), std::size(cut));
  for (double s : seconds) {
    EXPECT_GE(s, 0.9) << "closed before the idle time-out";
    EXPECT_LT(s, 4.0) << "not closed by the idle time-out";
  }
  ExpectCleanAfter();
}

// A slow client is still a client: a hello sent a byte at a time, then the request in
// records of one byte each, is answered.
TEST_F(TlsHostileInputTest, AHelloAndARequestTrickledAByteAtATimeAreAnswered) {
  server.SetIdleTimeOut(10);
  std::string answer;
  WithPeer([&](uint16_t port) {
    RawConnection peer;
    if (!peer.Connect("127.0.0.1", port)) return;
    MemoryTlsClient tls(certs.ca);
    tls.Handshake();
    const std::string hello = tls.Outgoing();
    for (char byte : hello) {
      if (!peer.Send(std::string(1, byte))) return;
      std::this_thread::sleep_for(1ms);
    }
    if (!FinishHandshake(tls, peer)) return;
    for (char byte : kWorkedRequest) {
      if (!peer.Send(tls.Encrypt(std::string_view(&byte, 1)))) return;
    }
    const Clock::time_point end = Clock::now() + 5s;
    while (answer.find("EOMflag:Yes\r\n") == std::string::npos && Clock::now() < end) {
      const std::string in = peer.ReceiveSome(1000ms);
      if (in.empty()) continue;
      tls.Incoming(in);
      answer += tls.Decrypt();
    }
  });
  EXPECT_NE(answer.find("\r\nFunctionReturnMessage:OK\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\r\nParameterValue(1):A-100\r\n"), std::string::npos) << answer;
  EXPECT_EQ(server.GetCounters().tls_failures, 0u);
  ExpectCleanAfter(1);
}

// After a good handshake, a request record with one byte changed does not decrypt: the
// connection is closed and counted, and nothing is announced.
TEST_F(TlsHostileInputTest, ARecordThatDoesNotDecryptIsClosedAndCounted) {
  server.SetIdleTimeOut(0);
  bool handshaken = false;
  bool closed = false;
  WithPeer([&](uint16_t port) {
    RawConnection peer;
    if (!peer.Connect("127.0.0.1", port)) return;
    MemoryTlsClient tls(certs.ca);
    tls.Handshake();
    if (!peer.Send(tls.Outgoing())) return;
    handshaken = FinishHandshake(tls, peer);
    std::string record = tls.Encrypt(kWorkedRequest);
    record[record.size() / 2] ^= 0x20;
    peer.Send(record);
    closed = peer.WaitPeerClosed(5000ms);
  });
  EXPECT_TRUE(handshaken);
  EXPECT_TRUE(closed);
  EXPECT_EQ(server.GetCounters().tls_failures, 1u);
  ExpectCleanAfter();
}

// 10,000 connections, each with half a hello, from a child process: a process may hold
// 20,000 descriptors, and the server's 10,000 and the peers' 10,000 would pass that in one.
TEST_F(TlsHostileInputTest, TenThousandHalfOpenHandshakesAreEndedAndTheServerServesMeanwhile) {
  constexpr int kPeers = 10000;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < kPeers + 200) GTEST_SKIP() << "descriptor limit " << limit.rlim_cur;
  const std::string half = [&] {
    const std::string hello = ClientHello(certs.ca);
    return hello.substr(0, hello.size() / 2);
  }();
  server.SetIdleTimeOut(15);
  // A first call makes what the loop keeps for calls (its own descriptors), so that the
  // count below holds only what the peers leave.
  ExpectGoodCall(ClientOptions());
  ASSERT_TRUE(RunUntil([this] { return server.OpenConnections() == 0; }, 5000ms));
  descriptors_ = OpenDescriptors();

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const uint16_t port = static_cast<uint16_t>(server.BoundPort());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The peers: connect, send half a hello, wait to be closed; the number closed goes
    // back through the pipe.
    ::close(report[0]);
    std::vector<int> peers;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kPeers; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::send(fd, half.data(), half.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(half.size())) {
        break;
      }
      peers.push_back(fd);
    }
    int closed = 0;
    const Clock::time_point end = Clock::now() + 60s;
    for (int fd : peers) {
      pollfd p{fd, POLLIN, 0};
      while (Clock::now() < end) {
        const int remaining = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (::poll(&p, 1, remaining) <= 0) continue;
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) ++closed;
        if (n <= 0) break;
      }
    }
    const int counts[2] = {static_cast<int>(peers.size()), closed};
    [[maybe_unused]] ssize_t n = ::write(report[1], counts, sizeof counts);
    ::_exit(0);
  }
  ::close(report[1]);

  EXPECT_TRUE(RunUntil([&] { return server.OpenConnections() == kPeers; }, 60000ms))
      << server.OpenConnections() << " open";
  // While they all wait, a good call is answered.
  const Clock::time_point before_call = Clock::now();
  ExpectGoodCall(ClientOptions());
  EXPECT_LT(Clock::now() - before_call, 5s);
  // The good call's connection goes; the peers' stay.
  EXPECT_TRUE(RunUntil([&] { return server.OpenConnections() == kPeers; }, 2000ms))
      << server.OpenConnections() << " open";
  // The idle time-out ends them all.
  EXPECT_TRUE(RunUntil([&] { return server.OpenConnections() == 0; }, 60000ms))
      << server.OpenConnections() << " open";

  int counts[2] = {0, 0};
  EXPECT_EQ(::read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(counts[0], kPeers) << "peers connected";
  EXPECT_EQ(counts[1], kPeers) << "peers closed by the server";
  EXPECT_EQ(server.GetCounters().requests_announced, 2u);
  EXPECT_EQ(OpenDescriptors(), descriptors_);
}

}  // namespace
}  // namespace zorvanetic::testing
