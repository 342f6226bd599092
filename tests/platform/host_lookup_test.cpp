// Verify that host names are looked up on the loop against a name server of our own on
// 127.0.0.1: answered, unknown, refused and unanswered names, many at once, numeric addresses
// and the hosts file without any server, and every lookup abandoned at once by Close.
#include <dirent.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/platform_fixture.h"
#include "support/fake_dns_server.h"
#include "zorvanetic/platform/socket/name_servers.h"

namespace zorvanetic::testing {
namespace {

// Descriptors this process has open now.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

class HostLookupTest : public ::testing::Test {
 protected:
  HostLookupTest() : servers_(dns_.Address()) {
    dns_.AddAddress("svc.zorvanetic.test", "127.0.0.1");
    dns_.AddAddress("six.zorvanetic.test", "::1");
    dns_.AddSilent("hung.zorvanetic.test");
    dns_.AddRefused("refused.zorvanetic.test");
  }

  // Drives the loop until `done` holds; a short ticker lets conditions fed by the
  // name server's thread be seen.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    Timer ticker(loop_);
    ticker.Tick.Add([] {});
    ticker.SetInterval(2);
    ticker.SetEnabled(true);
    return WaitFor(loop_, done, limit);
  }

  void StartConnect(Socket& socket, const std::string& host, int32_t port) {
    socket.SetRemoteHost(host);
    socket.SetRemotePort(port);
    socket.Connect();
  }

  FakeDnsServer dns_;
  ScopedNameServers servers_;
  EventLoop loop_;
};

TEST_F(HostLookupTest, NamesTheServerAnswersConnect) {
  TestListener server(loop_);
  for (auto [name, ip] :
       {std::pair{"svc.zorvanetic.test", "127.0.0.1"}, std::pair{"SIX.Zorvanetic.Test", "::1"}}) {
    SCOPED_TRACE(name);
    Socket client(loop_);
    ASSERT_TRUE(ConnectTo(loop_, client, name, server.port()));
    EXPECT_EQ(client.RemoteHostIP(), ip);
  }
  EXPECT_GE(dns_.Queries(), 2);
}

TEST_F(HostLookupTest, NumericAddressesAndTheHostsFileAskNoServer) {
  TestListener server(loop_);
  for (const char* host : {"127.0.0.1", "::1", "localhost", "LocalHost"}) {
    SCOPED_TRACE(host);
    Socket client(loop_);
    ASSERT_TRUE(ConnectTo(loop_, client, host, server.port()));
  }
  EXPECT_EQ(dns_.Queries(), 0) << ::testing::PrintToString(dns_.Names());
}

TEST_F(HostLookupTest, UnknownAndRefusedNamesFailSoonWithHostNotFound) {
  for (const char* host : {"nowhere.zorvanetic.test", "refused.zorvanetic.test"}) {
    SCOPED_TRACE(host);
    Socket client(loop_);
    Receiver events(client);
    const auto start = std::chrono::steady_clock::now();
    StartConnect(client, host, 80);
    EXPECT_EQ(client.State(), 4);
    ASSERT_TRUE(PumpUntil([&] { return client.State() == 9; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_EQ(events.errors.size(), 1u);
    EXPECT_EQ(events.errors[0], static_cast<int32_t>(ErrorCode::kHostNotFound));
  }
}

// Lookups run side by side: names that are never answered hold up neither the hosts file
// nor a name the server answers.
TEST_F(HostLookupTest, UnansweredNamesDelayNoOtherLookup) {
  TestListener server(loop_);
  std::vector<std::unique_ptr<Socket>> hung;
  for (int i = 0; i < 50; ++i) {
    hung.push_back(std::make_unique<Socket>(loop_));
    StartConnect(*hung.back(), "hung.zorvanetic.test", 80);
  }
  ASSERT_TRUE(PumpUntil([&] { return dns_.Queries() >= 50; }));
  std::vector<std::unique_ptr<Socket>> answered;
  for (const char* host :
       {"localhost", "svc.zorvanetic.test", "localhost", "six.zorvanetic.test"}) {
    answered.push_back(std::make_unique<Socket>(loop_));
    StartConnect(*answered.back(), host, server.port());
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(PumpUntil([&] {
    for (auto& s : answered) {
      if (s->State() != 7) return false;
    }
    return true;
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  for (auto& s : hung) EXPECT_EQ(s->State(), 4);
}

TEST_F(HostLookupTest, CloseAbandonsALookupAtOnce) {
  PumpUntil([] { return true; });  // the loop's own descriptors exist from here on
  const int before = OpenDescriptors();
  Socket client(loop_);
  Receiver events(client);
  StartConnect(client, "hung.zorvanetic.test", 80);
  ASSERT_TRUE(PumpUntil([&] { return dns_.Queries() >= 1; }));
  EXPECT_GT(OpenDescriptors(), before);  // the lookup's own socket
  client.Close();
  EXPECT_EQ(client.State(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
  PumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(client.State(), 0);
  EXPECT_TRUE(events.errors.empty());

  // The socket is free for the next connection at once.
  TestListener server(loop_);
  EXPECT_TRUE(ConnectTo(loop_, client, "svc.zorvanetic.test", server.port()));
}

TEST_F(HostLookupTest, DestroyingTheSocketAndTheLoopMidLookupNeverWaits) {
  const int before = OpenDescriptors();
  const auto start = std::chrono::steady_clock::now();
  {
    EventLoop loop;
    auto client = std::make_unique<Socket>(loop);
    StartConnect(*client, "hung.zorvanetic.test", 80);
    Timer ticker(loop);
    ticker.Tick.Add([] {});
    ticker.SetInterval(2);
    ticker.SetEnabled(true);
    WaitFor(loop, [&] { return dns_.Queries() >= 1; });
    client.reset();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(NameServers, TextThatIsNoServerListChangesNothing) {
  ScopedNameServers servers("127.0.0.1:5300,[::1]:53");
  EXPECT_EQ(platform::NameServers(), "127.0.0.1:5300,[::1]:53");
  for (const char* bad : {"not a server", "127.0.0.1:notaport", "1.2.3.4.5", "127.0.0.1:99999",
                          "ns.example:53", "127.0.0.1,", "[::1", "[::1]53"}) {
    SCOPED_TRACE(bad);
    try {
      platform::SetNameServers(bad);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 5);
    }
    EXPECT_EQ(platform::NameServers(), "127.0.0.1:5300,[::1]:53");
  }
}

}  // namespace
}  // namespace zorvanetic::testing
