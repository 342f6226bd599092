// Verify that a loop attached to the Qt event loop is run by it: calls to a server on the same loop
// and in another process while a QTimer ticks on time, a failing call's box in a nested QEventLoop,
// a control destroyed inside its event, no wake-up while idle, a clean detach, and the Qt Widgets
// example answering its Call button offscreen.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "support/host_scenarios.h"
#include "support/process.h"
#include "zorvanetic/qt/qt_loop.h"

namespace zorvanetic::testing {
namespace {

QCoreApplication& Application() {
  static int argc = 1;
  static char name[] = "qt_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  return *application;
}

class QtHost : public HostUnderTest {
 public:
  explicit QtHost(bool ticking = true) {
    Application();
    tick_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick_, &QTimer::timeout, [this] { OnTick(); });
    if (ticking) tick_.start(static_cast<int>(kHostTickPeriod.count()));
    last_tick_ = Clock::now();
  }

  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override {
    bool expired = false;
    QTimer limit_timer;
    limit_timer.setSingleShot(true);
    QObject::connect(&limit_timer, &QTimer::timeout, [&] { expired = true; });
    limit_timer.start(static_cast<int>(limit.count()));
    while (!done() && !expired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
  }
  // As a modal dialog does: a QEventLoop of its own, quit from a tick.
  void RunNested(const std::function<bool()>& done) override {
    QEventLoop nested;
    nested_.push_back({&nested, done});
    nested.exec();
    nested_.pop_back();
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
    QEventLoop* loop;
    std::function<bool()> done;
  };
  void OnTick() {
    const Clock::time_point now = Clock::now();
    longest_gap_ = std::max(longest_gap_, now - last_tick_);
    last_tick_ = now;
    ++ticks_;
    if (!nested_.empty() && nested_.back().done()) nested_.back().loop->quit();
  }

  QTimer tick_;
  std::vector<Nested> nested_;
  int ticks_ = 0;
  Clock::time_point last_tick_;
  Clock::duration longest_gap_{};
};

struct QtHostTest : ::testing::Test {
  QtHost host;
  platform::EventLoop loop;
  qt::Attachment attachment = qt::Attach(loop);
};

TEST_F(QtHostTest, CallToAServerOnTheSameLoop) { ExpectCallToServerOnSameLoop(host, loop); }
TEST_F(QtHostTest, CallToAServerInAnotherProcess) {
  ExpectCallToServerInAnotherProcess(host, loop);
}
TEST_F(QtHostTest, FailingCallBoxRunsANestedQEventLoop) {
  ExpectFailingCallBoxRunsNestedHostLoop(host, loop);
}
TEST_F(QtHostTest, ControlDestroyedInsideItsEvent) {
  ExpectControlDestroyedInsideItsEvent(host, loop);
}

// With a listening server and a disabled timer, Qt's dispatcher blocks once.
TEST(QtIdleTest, AnIdleAttachedLoopWakesQtForNothing) {
  QtHost host(false);
  platform::EventLoop loop;
  qt::Attachment attachment = qt::Attach(loop);
  RpcServerMU server(loop);
  server.SetServerListeningPort(0);
  server.WaitRequest();
  platform::Timer stopped(loop);
  stopped.SetInterval(5);
  host.RunUntil([] { return false; }, 50ms);
  int blocks = 0;
  QMetaObject::Connection counting =
      QObject::connect(QAbstractEventDispatcher::instance(),
                       &QAbstractEventDispatcher::aboutToBlock, [&] { ++blocks; });
  host.RunUntil([] { return false; }, 400ms);
  QObject::disconnect(counting);
  EXPECT_LE(blocks, 2);
}

TEST(QtDetachTest, DetachingGivesTheWaitsBackToTheLoop) {
  QtHost host;
  platform::EventLoop loop;
  qt::Attachment attachment = qt::Attach(loop);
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

  attachment = qt::Attach(loop);
  EXPECT_TRUE(attachment.Attached());
  ticked = false;
  host.ResetTicks();
  loop.WaitUntil([&] { return ticked; });
  EXPECT_GE(host.ticks(), 3);
}

TEST(QtExampleTest, TheCallButtonShowsTheAnswerOffscreen) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ServeProcess serve({"--message", "12.50 EUR", "--delay-ms", "200"});
  const std::string picture = std::string(ZV_BINARY_DIR) + "/qt-example.png";
  const ProcessResult result = RunProcess(
      ZV_QT_EXAMPLE, {"--server", "127.0.0.1:" + serve.port_text(), "--click", "--grab", picture},
      30000ms);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("answer: Price of A-100: 12.50 EUR\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("ticks during the call: "), std::string::npos) << result.out;
}

}  // namespace
}  // namespace zorvanetic::testing
