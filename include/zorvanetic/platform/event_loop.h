#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>

#include "zorvanetic/export.h"
#include "zorvanetic/platform/lifetime.h"

namespace zorvanetic::platform {

// The host's event loop: socket events, timer ticks and posted host work all run
// on the thread that drives it. The library has no thread of its own; its waits
// drive the loop themselves, so a host that never calls Run() still gets complete
// synchronous calls.
//
// Run(), Yield() and WaitUntil() may be called from inside any handler, and each
// such call is one nested run. Nesting stays bounded whatever the peers send:
// - a socket's event is not raised again for the same connection while a handler
//   of that event is still running further up the stack; what arrives meanwhile
//   waits and is raised once that handler has returned (a timer's tick likewise);
// - runs nested deeper than kMaxNesting deliver host work, timer ticks, the events
//   of the connections the loop's sockets made (Connect) and of those a listener of
//   the loop accepted from them, and the events of what an active wait names;
//   they hold the events of every other connection (a peer's from outside the loop)
//   until the stack has unwound, then deliver them in order.
class ZORVANETIC_API EventLoop {
 public:
  // Nested runs that deliver the events of every connection.
  static constexpr int kMaxNesting = 32;

  // What a wait waits for, opaque to the loop: a socket is named by its address.
  using WaitKey = const void*;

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

  // Runs the handlers that are ready when it is entered (queued work, and the socket
  // and timer events the system reports ready), without blocking, then returns. Host
  // work posted after it began waits for the next pass, so work that posts itself
  // again and again delays no Yield().
  void Yield();

  // Runs handlers one at a time (one socket's events at a time, however many the
  // system reports ready together) and tests the condition after each (and once when
  // nothing was ready); while it is false and nothing is ready, blocks until a
  // handler can run. Never spins.
  void WaitUntil(const std::function<bool()>& condition);
  // The same for a wait whose condition reads the state of `owner`: once a handler
  // that the wait runs has destroyed `owner`, the condition is not tested again and
  // the wait returns false (true when the condition held). The events of what
  // `waits_for` names (sockets, by their addresses) reach this wait however deeply it
  // is nested.
  bool WaitUntil(const std::function<bool()>& condition, const Lifetime& owner,
                 std::initializer_list<WaitKey> waits_for = {});

  // Driving the loop from another one (a toolkit's main loop, asyncio, a poll() loop
  // of the host's own), with no thread of the library's:
  // - BackendFd() is a descriptor that is readable whenever the loop has work: a
  //   socket is ready, a timer is due, host work was posted (from any thread). The
  //   host watches it for reading and never reads it. It stays the same for the
  //   loop's life and is closed with the loop.
  // - NextTimeoutMs() is how long the host may sleep without a pass: 0 when work is
  //   ready now (some needs no descriptor event), else the milliseconds until the
  //   next timer is due, rounded up, or -1 when no timer is pending.
  // - Yield() is the pass: the host calls it when the descriptor is readable or the
  //   time-out has passed, and asks NextTimeoutMs() again afterwards.
  // An idle loop that is driven so wakes its host for nothing.
  int BackendFd();
  int NextTimeoutMs();

  // How a wait that must block does so. By default it blocks in the system until a
  // handler of this loop can run. A host that drives the loop from its own sets
  // `wait` to one blocking iteration of its loop, which watches BackendFd() and
  // calls Yield() as above: a blocking call or a box then keeps the host's loop (its
  // windows, its timers) running. An empty function restores the default. Loop
  // thread only; returns the previous one.
  std::function<void()> SetHostWait(std::function<void()> wait);

  // Loop runs (Run, Yield, WaitUntil) in progress on the loop's thread.
  int Nesting() const;

  // Test clock: every interval lasts `scale` times its nominal length (0.02 makes a
  // 1000 ms tick last 20 ms). Timers read the scale when they are enabled.
  void SetTimeScale(double scale);
  double TimeScale() const;
  std::chrono::nanoseconds Scaled(std::chrono::milliseconds nominal) const;

  // Checks (in debug builds) that the caller runs on the loop's thread.
  void AssertOnLoopThread() const;

 private:
  // The backend; the platform layer's own classes reach it through EventLoopAccess.
  friend struct EventLoopAccess;
  struct ZORVANETIC_HIDDEN Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvanetic::platform
