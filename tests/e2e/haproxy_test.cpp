// Verify that the shipped HAProxy configuration, run by a real HAProxy on loopback in
// front of three zorvanetic-serve processes, spreads calls over all of them, and that
// once its health check has taken a killed server out every call is answered by the others.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/serve_process.h"
#include "support/process.h"
#include "support/raw_socket.h"
#include "support/worked_messages.h"

namespace zorvanetic::testing {
namespace {

constexpr const char* kHaproxy = "/usr/sbin/haproxy";
// Half the calls run before the kill and half after it, 2500 each. The floor of kCalls / 10 is 500
// per server, well below an even share of about 833 among three or 1250 among two.
constexpr int kCalls = 5000;

// HAProxy's "show stat" on its stats socket: server name -> status ("UP", "DOWN", ...).
std::map<std::string, std::string> ServerStatus(const std::string& socket_path) {
  // Stays empty when the socket cannot be reached, so a lookup by server name then gives "" and a
  // poll simply tries again.
  std::map<std::string, std::string> status;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  std::string text;
  // The command is sent once per connection; HAProxy answers it and closes, which ends the read
  // loop below.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::write(fd, "show stat\n", 10) == 10) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  }
  ::close(fd);
  std::istringstream lines(text);
  std::string line;
  size_t status_column = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (line.rfind("# ", 0) == 0) {
      // Keeps the index of the "status" cell and leaves the earlier value in place for the other
      // cells.
      for (size_t i = 0; i < fields.size(); ++i)
        status_column = fields[i] == "status" ? i : status_column;
      continue;
    }
    // The group's BACKEND row is kept as well; it does no harm because callers look up servers by
    // name.
    if (fields.size() > status_column && fields[0] == "zorvanetic_servers") {
      status[fields[1]] = fields[status_column];
    }
  }
  return status;
}

// One call through the balancer; the name of the server that answered ("" when none did).
std::string CallThrough(uint16_t port) {
  // Each call opens a connection of its own, so no call depends on the one before it.
  RawConnection client;
  if (!client.Connect("127.0.0.1", port)) return "";
  if (!client.Send(kWorkedRequest)) return "";
  const std::string answer = client.ReceiveUntil("EOMflag:Yes\r\n");
  const std::string key = "FunctionReturnMessage:";
  const size_t at = answer.find(key);
  // An answer without its end line counts as no answer, even if the message field has already
  // arrived.
  if (at == std::string::npos || answer.find("EOMflag:Yes\r\n") == std::string::npos) return "";
  // With the 22-character key found at 40 and the line end at 64, the length is 64 - 40 - 22 = 2,
  // which gives "s1".
  return answer.substr(at + key.size(), answer.find("\r\n", at) - at - key.size());
}

class HaproxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kHaproxy, X_OK) != 0) GTEST_SKIP() << "haproxy is not installed";
    // Each server's message is its own name, s1 to s3, so an answer tells which server gave it.
    // They start first because their ports go into HAProxy's environment below.
    for (int i = 0; i < 3; ++i) {
      servers_.push_back(std::make_unique<ServeProcess>(
          std::vector<std::string>{"--message", std::string("s").append(std::to_string(i + 1))}));
    }
    stats_ = ::testing::TempDir() + "haproxy-" + std::to_string(::getpid()) + ".sock";
    port_ = UnusedPort();
    // The shipped configuration, its site values taken from the environment.
    ::setenv("ZORVANETIC_BIND", std::string("127.0.0.1:").append(std::to_string(port_)).c_str(), 1);
    ::setenv("ZORVANETIC_STATS", stats_.c_str(), 1);
    ::setenv("ZORVANETIC_CHECK_INTERVAL", "200ms", 1);
    for (int i = 0; i < 3; ++i) {
      ::setenv(std::string("ZORVANETIC_SERVER").append(std::to_string(i + 1)).c_str(),
               std::string("127.0.0.1:").append(servers_[i]->port_text()).c_str(), 1);
    }
    haproxy_ = std::make_unique<BackgroundProcess>(
        kHaproxy,
        std::vector<std::string>{"-db", "-f", ZV_SOURCE_DIR "/deploy/haproxy/haproxy.cfg"});
    // Waits until all three are exactly "UP", so that the first calls are not made before HAProxy
    // can place them on every server.
    ASSERT_TRUE(PollUntil([this] {
      auto status = ServerStatus(stats_);
      return status["s1"] == "UP" && status["s2"] == "UP" && status["s3"] == "UP";
    })) << "HAProxy did not see three servers up";
  }

  void TearDown() override {
    // Null when SetUp skipped before starting HAProxy.
    if (haproxy_) haproxy_->Stop(SIGTERM);
    ::unlink(stats_.c_str());
  }

  // Index i holds the server that answers "s" followed by i + 1, so servers_[1] is s2.
  std::vector<std::unique_ptr<ServeProcess>> servers_;
  std::unique_ptr<BackgroundProcess> haproxy_;
  std::string stats_;
  uint16_t port_ = 0;
};

TEST_F(HaproxyTest, SpreadsCallsAndRoutesAroundAKilledServer) {
  std::map<std::string, int> before;
  // Calls that got no answer are counted under the empty name.
  for (int i = 0; i < kCalls / 2; ++i) ++before[CallThrough(port_)];
  EXPECT_EQ(before[""], 0) << "calls not answered while all servers ran";
  for (const char* name : {"s1", "s2", "s3"}) EXPECT_GT(before[name], kCalls / 10) << name;

  EXPECT_EQ(servers_[1]->Stop(SIGKILL), -1);
  // Calls made before the health check notices the kill could still be sent to s2, so the second
  // half waits for "DOWN". The 200ms interval set in SetUp keeps this wait short.
  ASSERT_TRUE(PollUntil([this] { return ServerStatus(stats_)["s2"] == "DOWN"; }))
      << "the health check did not take the killed server out";

  std::map<std::string, int> after;
  for (int i = 0; i < kCalls / 2; ++i) ++after[CallThrough(port_)];
  EXPECT_EQ(after[""], 0) << "calls lost after the health check took s2 out";
  EXPECT_EQ(after["s2"], 0);
  EXPECT_GT(after["s1"], kCalls / 10);
  EXPECT_GT(after["s3"], kCalls / 10);
  // Together with the zero counts above, this shows that all 2500 calls were answered by the two
  // remaining servers and by no other name.
  EXPECT_EQ(after["s1"] + after["s3"], kCalls / 2);
}

}  // namespace
}  // namespace zorvanetic::testing
