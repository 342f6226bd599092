// Verify that a host driving the loop from a poll() loop of its own makes calls to a server on the
// same loop and in another process while its own timer ticks on time, shows a failing call's box in
// a nested loop of its own, and may destroy a control inside its event.
#include "support/poll_host.h"

#include <gtest/gtest.h>

#include "support/host_scenarios.h"

namespace zorvanetic::testing {
namespace {

class PollHostUnderTest : public HostUnderTest {
 public:
  explicit PollHostUnderTest(platform::EventLoop& loop) : host_(loop, kHostTickPeriod) {}
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override {
    return host_.RunUntil(done, limit);
  }
  void RunNested(const std::function<bool()>& done) override { host_.RunUntil(done, 10000ms); }
  int ticks() const override { return host_.ticks(); }
  Clock::duration longest_gap() const override { return host_.longest_gap(); }
  void ResetTicks() override { host_.ResetTicks(); }

 private:
  PollHost host_;
};

struct PollHostTest : ::testing::Test {
  platform::EventLoop loop;
  PollHostUnderTest host{loop};
};

TEST_F(PollHostTest, CallToAServerOnTheSameLoop) { ExpectCallToServerOnSameLoop(host, loop); }
TEST_F(PollHostTest, CallToAServerInAnotherProcess) {
  ExpectCallToServerInAnotherProcess(host, loop);
}
TEST_F(PollHostTest, FailingCallBoxRunsANestedHostLoop) {
  ExpectFailingCallBoxRunsNestedHostLoop(host, loop);
}
TEST_F(PollHostTest, ControlDestroyedInsideItsEvent) {
  ExpectControlDestroyedInsideItsEvent(host, loop);
}

}  // namespace
}  // namespace zorvanetic::testing
