#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "zorvanetic/export.h"

namespace zorvanetic::platform {

// The host's event loop: socket events, timer ticks and posted host work all run
// on the thread that drives it. The library has no thread of its own; its waits
// drive the loop themselves, so a host that never calls Run() still gets complete
// synchronous calls.
class ZORVANETIC_API EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs handlers until Stop(). Stop() ends Run() only; waits in progress go on working.
  // Run() returns once the handler that is running when Stop() is called has returned;
  // a Stop() while nothing runs Run() makes the next Run() return at once.
  void Run();
  void Stop();

  // Queues host work to run on the loop thread. May be called from any thread.
  void Post(std::function<void()> work);

  // Runs every handler that is ready now, without blocking, then returns.
  // Re-entrant: may be called from inside any handler, to any depth.
  void Yield();

  // Yields once, then, while the condition is false, blocks until at least one more
  // handler has run and tests again. Never spins.
  void WaitUntil(const std::function<bool()>& condition);

  // Test clock: every interval lasts `scale` times its nominal length (0.02 makes a
  // 1000 ms tick last 20 ms). Timers read the scale when they are enabled.
  void SetTimeScale(double scale);
  double TimeScale() const;
  std::chrono::nanoseconds Scaled(std::chrono::milliseconds nominal) const;

  // The loop's backend, for the platform layer's own classes.
  struct ZORVANETIC_HIDDEN Impl;
  Impl& impl() { return *impl_; }

  // Checks (in debug builds) that the caller runs on the loop's thread.
  void AssertOnLoopThread() const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvanetic::platform
