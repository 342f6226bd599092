// Verify that a loop attached to a GLib main context is run by it: calls to a server on the same
// loop and in another process while a GLib timer ticks on time, a failing call's box in a nested
// GMainLoop, a control destroyed inside its event, no wake-up while idle, and a clean detach.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "support/host_scenarios.h"
#include "zorvanetic/glib/glib_loop.h"

namespace zorvanetic::testing {
namespace {

// A context of the test's own, with a GLib timeout source as the host's timer.
class GlibHost : public HostUnderTest {
 public:
  explicit GlibHost(bool ticking = true) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    if (ticking) {
      GSource* tick = g_timeout_source_new(static_cast<guint>(kHostTickPeriod.count()));
      g_source_set_callback(tick, &GlibHost::OnTick, this, nullptr);
      g_source_attach(tick, context_);
      tick_ = tick;
    }
    last_tick_ = Clock::now();
  }
  ~GlibHost() override {
    if (tick_ != nullptr) {
      g_source_destroy(tick_);
      g_source_unref(tick_);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  GMainContext* context() const { return context_; }

  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override {
    bool expired = false;
    GSource* limit_source = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        limit_source,
        +[](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(limit_source, context_);
    while (!done() && !expired) g_main_context_iteration(context_, TRUE);
    g_source_destroy(limit_source);
    g_source_unref(limit_source);
    return done();
  }
  // As a modal dialog does: a GMainLoop of its own on the same context, quit from a tick.
  void RunNested(const std::function<bool()>& done) override {
    GMainLoop* nested = g_main_loop_new(context_, FALSE);
    nested_.push_back({nested, done});
    g_main_loop_run(nested);
    nested_.pop_back();
    g_main_loop_unref(nested);
  }
  int ticks() const override { return ticks_; }
  Clock::duration longest_gap() const override { return longest_gap_; }
  void ResetTicks() override {
    ticks_ = 0;
    longest_gap_ = {};
    last_tick_ = Clock::now();
  }

 private:
  struct Nested {
    GMainLoop* loop;
    std::function<bool()> done;
  };
  static gboolean OnTick(gpointer data) {
    auto* self = static_cast<GlibHost*>(data);
    const Clock::time_point now = Clock::now();
    self->longest_gap_ = std::max(self->longest_gap_, now - self->last_tick_);
    self->last_tick_ = now;
    ++self->ticks_;
    if (!self->nested_.empty() && self->nested_.back().done()) {
      g_main_loop_quit(self->nested_.back().loop);
    }
    return G_SOURCE_CONTINUE;
  }

  GMainContext* context_;
  GSource* tick_ = nullptr;
  std::vector<Nested> nested_;
  int ticks_ = 0;
  Clock::time_point last_tick_;
  Clock::duration longest_gap_{};
};

struct GlibHostTest : ::testing::Test {
  platform::EventLoop loop;
  GlibHost host;
  glib::Attachment attachment = glib::Attach(loop, host.context());
};

TEST_F(GlibHostTest, CallToAServerOnTheSameLoop) { ExpectCallToServerOnSameLoop(host, loop); }
TEST_F(GlibHostTest, CallToAServerInAnotherProcess) {
  ExpectCallToServerInAnotherProcess(host, loop);
}
TEST_F(GlibHostTest, FailingCallBoxRunsANestedGMainLoop) {
  ExpectFailingCallBoxRunsNestedHostLoop(host, loop);
}
TEST_F(GlibHostTest, ControlDestroyedInsideItsEvent) {
  ExpectControlDestroyedInsideItsEvent(host, loop);
}

int polls = 0;
GPollFunc real_poll = nullptr;
gint CountingPoll(GPollFD* fds, guint count, gint timeout) {
  ++polls;
  return real_poll(fds, count, timeout);
}

// With a listening server and a disabled timer, the context sleeps in one poll.
TEST(GlibIdleTest, AnIdleAttachedLoopWakesTheContextForNothing) {
  platform::EventLoop loop;
  GlibHost host(false);
  glib::Attachment attachment = glib::Attach(loop, host.context());
  RpcServerMU server(loop);
  server.SetServerListeningPort(0);
  server.WaitRequest();
  platform::Timer stopped(loop);
  stopped.SetInterval(5);
  host.RunUntil([] { return false; }, 50ms);  // settles
  real_poll = g_main_context_get_poll_func(host.context());
  g_main_context_set_poll_func(host.context(), CountingPoll);
  polls = 0;
  host.RunUntil([] { return false; }, 400ms);  // one poll, ended by the limit's source
  g_main_context_set_poll_func(host.context(), real_poll);
  EXPECT_LE(polls, 2);
}

// Detached, the loop's waits no longer run the context: a GLib source stays quiet
// during one, and the attachment can be made again.
TEST(GlibDetachTest, DetachingGivesTheWaitsBackToTheLoop) {
  platform::EventLoop loop;
  GlibHost host;
  glib::Attachment attachment = glib::Attach(loop, host.context());
  EXPECT_TRUE(attachment.Attached());
  attachment.Detach();
  EXPECT_FALSE(attachment.Attached());
  platform::Timer timer(loop);
  bool ticked = false;
  timer.Tick.Add([&] { ticked = true; });
  timer.SetInterval(100);
  timer.SetEnabled(true);
  host.ResetTicks();
  loop.WaitUntil([&] { return ticked; });
  EXPECT_EQ(host.ticks(), 0);

  attachment = glib::Attach(loop, host.context());
  ticked = false;
  host.ResetTicks();
  loop.WaitUntil([&] { return ticked; });
  EXPECT_GE(host.ticks(), 3);
}

}  // namespace
}  // namespace zorvanetic::testing
