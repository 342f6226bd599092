// Verify that under 5 % packet loss between HAProxy and its servers, the shipped health
// checks take no healthy server out, while a killed server is out within 3 s. HAProxy and
// three zorvanetic-serve processes run in two network namespaces of the test's own, joined by
// a veth pair; nftables in the servers' namespace drops 5 % of the packets each way.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace zorvanetic::testing {
namespace {

using Clock = std::chrono::steady_clock;

// SetUp checks these three paths with access() and skips the test when one of them cannot be
// executed.
constexpr char kIp[] = "/usr/sbin/ip";
constexpr char kNft[] = "/usr/sbin/nft";
constexpr char kHaproxy[] = "/usr/sbin/haproxy";
constexpr char kBalancerAddress[] = "10.77.0.1/24";
constexpr char kServersAddress[] = "10.77.0.2";
// How long the healthy servers are watched under loss; ZV_LOSS_SECONDS changes it.
constexpr int kDefaultLossSeconds = 60;

// Drops 5 % of the packets coming in and going out, and counts all of them.
constexpr char kLossRules[] =
    "table inet zv_loss {\n"
    "  chain in { type filter hook input priority 0; counter; numgen random mod 100 < 5 "
    "counter drop; }\n"
    "  chain out { type filter hook output priority 0; counter; numgen random mod 100 < 5 "
    "counter drop; }\n"
    "}\n";

// One server's line of HAProxy's "show stat": its status and how often it went down.
struct ServerState {
  std::string status;
  // Stays -1 for a server that ShowStat did not list, so a check for 0 fails on a missing server
  // as well as on one that went down.
  long went_down = -1;
};

// Asks HAProxy's stats socket for its CSV table and keeps the server rows, keyed by server name.
// When the socket cannot be reached the map is empty, which lets callers poll while HAProxy is
// still starting.
std::map<std::string, ServerState> ShowStat(const std::string& socket_path) {
  std::map<std::string, ServerState> servers;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Leaves the last byte of the zeroed array alone, so the path stays null-terminated.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  std::string text;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::write(fd, "show stat\n", 10) == 10) {
    // HAProxy closes the connection after answering one command, so reading to end of file yields
    // the whole table, however many reads it takes.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  }
  ::close(fd);
  std::istringstream lines(text);
  size_t status_column = 0;
  size_t down_column = 0;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    // The header row begins with "# " and comes before the data. Finding the columns by name keeps
    // this independent of their order in the table.
    if (line.rfind("# ", 0) == 0) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == "status") status_column = i;
        if (fields[i] == "chkdown") down_column = i;
      }
      continue;
    }
    // The size check also passes over the blank line that ends the output. The BACKEND row sums up
    // the whole group and is not a server.
    if (fields.size() > std::max(status_column, down_column) && fields[0] == "zorvanetic_servers" &&
        fields[1] != "BACKEND") {
      // The leading "0" makes an empty cell parse as 0 instead of throwing, and leaves numbers
      // unchanged: "3" becomes "03", which is 3.
      servers[fields[1]] = {fields[status_column], std::stol("0" + fields[down_column])};
    }
  }
  return servers;
}

bool Ip(const std::vector<std::string>& args, std::string* err = nullptr) {
  const ProcessResult result = RunProcess(kIp, args, std::chrono::seconds(10));
  if (err != nullptr) *err = result.err;
  return result.exit_code == 0;
}

class HaproxyLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // What this measures is the shipped configuration's health checks, not the library's
    // code; the plain build runs it, and a sanitized server's slower start adds nothing.
    GTEST_SKIP() << "the health-check timing is measured in the plain build";
#endif
    // A skip here returns from SetUp, but GoogleTest still runs TearDown, so TearDown has to cope
    // with whatever was not made yet.
    for (const char* program : {kIp, kNft, kHaproxy}) {
      if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    }
    // The process id keeps the namespaces and files of test processes running at the same time
    // apart.
    const std::string id = std::to_string(::getpid());
    balancer_ = "zv-lb-" + id;
    servers_ns_ = "zv-be-" + id;
    std::string err;
    // The first command that needs privileges decides between skipping and failing: once it has
    // worked, a later failure counts as a test failure.
    if (!Ip({"netns", "add", balancer_}, &err)) {
      GTEST_SKIP() << "cannot make a network namespace here (root is needed): " << err;
    }
    made_balancer_ = true;
    ASSERT_TRUE(Ip({"netns", "add", servers_ns_}, &err)) << err;
    made_servers_ = true;
    // The pair is made inside the namespaces, so its names meet nothing outside them.
    ASSERT_TRUE(Ip({"-n", balancer_, "link", "add", "zv0", "type", "veth", "peer", "name", "zv1",
                    "netns", servers_ns_},
                   &err))
        << err;
    ASSERT_TRUE(Ip({"-n", balancer_, "addr", "add", kBalancerAddress, "dev", "zv0"}, &err)) << err;
    ASSERT_TRUE(
        Ip({"-n", servers_ns_, "addr", "add", std::string(kServersAddress) + "/24", "dev", "zv1"},
           &err))
        << err;
    for (const std::string& ns : {balancer_, servers_ns_}) {
      for (const char* device : {"lo", ns == balancer_ ? "zv0" : "zv1"}) {
        ASSERT_TRUE(Ip({"-n", ns, "link", "set", device, "up"}, &err)) << err;
      }
    }
    rules_ = ::testing::TempDir() + "zv-loss-" + id + ".nft";
    std::ofstream(rules_) << kLossRules;
    // The rules are loaded before any server starts, so start-up and the first health checks
    // already run under loss. With 5 % dropped each way, a packet and its reply both arrive with
    // probability 0.95 * 0.95 = 0.9025.
    ASSERT_TRUE(Ip({"netns", "exec", servers_ns_, kNft, "-f", rules_}, &err)) << err;

    // Servers 1 to 3 listen on ports 5001 to 5003. Waiting for a line of output from each one
    // makes sure it has started before HAProxy checks it.
    for (int i = 1; i <= 3; ++i) {
      servers_.push_back(std::make_unique<BackgroundProcess>(
          kIp, std::vector<std::string>{"netns", "exec", servers_ns_, ToolPath("zorvanetic-serve"),
                                        "--port", std::to_string(5000 + i), "--message",
                                        std::string("s").append(std::to_string(i))}));
      std::string line;
      ASSERT_TRUE(servers_.back()->ReadLine(&line)) << "server " << i << " did not start";
    }
    stats_ = ::testing::TempDir() + "zv-loss-haproxy-" + id + ".sock";
    // The shipped configuration with its own check timing; only the addresses are the site's.
    ::setenv("ZORVANETIC_BIND", "127.0.0.1:5000", 1);
    ::setenv("ZORVANETIC_STATS", stats_.c_str(), 1);
    ::unsetenv("ZORVANETIC_CHECK_INTERVAL");
    // These variables belong to the whole test process and must be set before HAProxy starts.
    // Unsetting the interval above clears a value that another fixture in the same process may
    // have left.
    for (int i = 1; i <= 3; ++i) {
      ::setenv(std::string("ZORVANETIC_SERVER").append(std::to_string(i)).c_str(),
               (std::string(kServersAddress) + ":" + std::to_string(5000 + i)).c_str(), 1);
    }
    // "ip netns exec" replaces itself with the program it runs, and -db keeps HAProxy in the
    // foreground, so signals sent to this process reach HAProxy itself.
    haproxy_ = std::make_unique<BackgroundProcess>(
        kIp, std::vector<std::string>{"netns", "exec", balancer_, kHaproxy, "-db", "-f",
                                      ZV_SOURCE_DIR "/deploy/haproxy/haproxy.cfg"});
    // The stats socket is a file path, so it can be reached from outside the network namespace. A
    // server not listed yet gets an empty status here and counts as not up.
    ASSERT_TRUE(PollUntil(
        [this] {
          auto state = ShowStat(stats_);
          return state["s1"].status == "UP" && state["s2"].status == "UP" &&
                 state["s3"].status == "UP";
        },
        std::chrono::seconds(20)))
        << "HAProxy did not see three servers up";
  }

  void TearDown() override {
    // Runs after a skip or a failed SetUp too, hence the guards. The processes are stopped before
    // their namespaces are deleted, since a running process would keep its namespace alive.
    if (haproxy_) haproxy_->Stop(SIGTERM);
    for (auto& server : servers_) server->Stop(SIGTERM);
    if (made_servers_) Ip({"netns", "del", servers_ns_});
    if (made_balancer_) Ip({"netns", "del", balancer_});
    if (!stats_.empty()) ::unlink(stats_.c_str());
    if (!rules_.empty()) ::unlink(rules_.c_str());
  }

  // The loss rules' counters: packets seen and packets dropped, both ways together.
  std::pair<long, long> LossCounters() {
    const ProcessResult listed =
        RunProcess(kIp, {"netns", "exec", servers_ns_, kNft, "list", "table", "inet", "zv_loss"});
    long seen = 0;
    long dropped = 0;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
      // Each chain has two counters on lines of their own. The first rule counts every packet
      // before the second may drop it, so the total seen includes the dropped ones; only the
      // second line contains "drop".
      const size_t at = line.find("counter packets ");
      if (at == std::string::npos) continue;
      // 16 is the length of "counter packets "; stol then stops at the space after the number.
      const long packets = std::stol(line.substr(at + 16));
      (line.find("drop") != std::string::npos ? dropped : seen) += packets;
    }
    return {seen, dropped};
  }

  std::string balancer_, servers_ns_, rules_, stats_;
  // The names are filled in before the namespaces exist, so these flags, not the names, tell
  // TearDown what to delete.
  bool made_balancer_ = false;
  bool made_servers_ = false;
  std::vector<std::unique_ptr<BackgroundProcess>> servers_;
  std::unique_ptr<BackgroundProcess> haproxy_;
};

TEST_F(HaproxyLossTest, LossTakesNoHealthyServerOutAndAKilledOneIsOutWithinThreeSeconds) {
  int seconds = kDefaultLossSeconds;
  // A value that is not a number gives 0, which skips the watch loop.
  if (const char* text = std::getenv("ZV_LOSS_SECONDS")) seconds = std::atoi(text);
  std::map<std::string, int> down_seen;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  // Sampling every 100 ms can miss a short outage; HAProxy's own down count, checked below, covers
  // those.
  while (Clock::now() < end) {
    for (const auto& [name, state] : ShowStat(stats_)) {
      if (state.status.rfind("DOWN", 0) == 0) ++down_seen[name];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The counters have run since SetUp loaded the rules, so they include start-up traffic as well
  // as the watched period.
  const auto [seen, dropped] = LossCounters();
  std::printf("loss: %ld of %ld packets dropped (%.1f %%) in %d s\n", dropped, seen,
              seen > 0 ? 100.0 * dropped / seen : 0.0, seconds);
  EXPECT_GT(dropped, 0) << "no packet was dropped: the loss rules did not apply";
  for (const auto& [name, state] : ShowStat(stats_)) {
    EXPECT_EQ(state.went_down, 0) << name << " was taken out by loss alone";
    EXPECT_EQ(down_seen[name], 0) << name << " was seen down";
  }

  // Read before the kill, so the measured time includes stopping the process as well as the wait
  // for HAProxy.
  const auto killed_at = Clock::now();
  EXPECT_EQ(servers_[1]->Stop(SIGKILL), -1);
  // The wait is longer than the 3 s limit, so a server taken out late still has its time printed
  // and fails on the limit below.
  ASSERT_TRUE(PollUntil([this] { return ShowStat(stats_)["s2"].status.rfind("DOWN", 0) == 0; },
                        std::chrono::seconds(10)))
      << "the killed server was never taken out";
  const auto taken_out = std::chrono::duration<double>(Clock::now() - killed_at).count();
  std::printf("killed server out after %.2f s\n", taken_out);
  EXPECT_LT(taken_out, 3.0);
  // Only the killed server may have gone down; s1 and s3 must still be at 0 after the whole run.
  auto state = ShowStat(stats_);
  EXPECT_EQ(state["s1"].went_down, 0);
  EXPECT_EQ(state["s3"].went_down, 0);
}

}  // namespace
}  // namespace zorvanetic::testing
