// Verify that a DataArrival held while the loop runs nested past its limit reports the bytes
// read before reading paused, and that what the peer sent meanwhile comes in a DataArrival of
// its own once that one's handler has returned, nothing lost or counted twice.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform_fixture.h"
#include "support/deep_host.h"
#include "support/small_stack.h"

namespace zorvanetic::testing {
namespace {

struct Arrival {
  int32_t bytes_total;
  std::string taken;
  bool operator==(const Arrival&) const = default;
};

struct Case {
  const char* name;
  bool take_first;  // the first handler takes what it reports
  std::vector<Arrival> expected;
};

class HeldDataArrivalTest : public ::testing::TestWithParam<Case> {};

TEST_P(HeldDataArrivalTest, ReportsWhatWasReadBeforeReadingPausedThenTheRest) {
  RunOnSmallStack([param = GetParam()] {
    EventLoop loop;
    TestListener listener(loop);
    RawConnection peer;
    ASSERT_TRUE(peer.Connect("127.0.0.1", listener.port()));
    ASSERT_TRUE(listener.WaitAccepted(1));
    Socket& socket = listener.accepted(0);
    std::vector<Arrival> arrivals;
    std::vector<int> depths;
    socket.DataArrival.Add([&](int32_t bytes_total) {
      const bool take = param.take_first || !arrivals.empty();
      arrivals.push_back({bytes_total, take ? socket.GetData() : ""});
      depths.push_back(loop.Nesting());
    });
    RunNested(loop, EventLoop::kMaxNesting + 2, [&] {
      ASSERT_TRUE(peer.Send("abc"));
      ASSERT_TRUE(PumpUntil(loop, [&] { return socket.BytesAvailable() == 3; }));
      ASSERT_TRUE(peer.Send("defg"));
      PumpUntil(
          loop, [] { return false; }, 50);
      EXPECT_EQ(socket.BytesAvailable(), 3);  // reading paused: the rest waits in the kernel
      EXPECT_TRUE(arrivals.empty());
    });
    ASSERT_TRUE(PumpUntil(loop, [&] { return arrivals.size() == 2; }));
    PumpUntil(
        loop, [] { return false; }, 30);
    EXPECT_EQ(arrivals, param.expected);
    for (int depth : depths) EXPECT_LE(depth, EventLoop::kMaxNesting);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, HeldDataArrivalTest,
    ::testing::Values(Case{"TakingEach", true, {{3, "abc"}, {4, "defg"}}},
                      Case{"LeavingTheFirst", false, {{3, ""}, {7, "abcdefg"}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvanetic::testing
