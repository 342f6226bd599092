#pragma once

#include <functional>

#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"

namespace zorvanetic::testing {

// Runs `body` from a loop run nested `depth` deep, as a host does from a dialog inside a
// dialog inside handlers: each level is posted work that runs the loop until the body has
// returned, and the body runs in the deepest one.
inline void RunNested(platform::EventLoop& loop, int depth, const std::function<void()>& body) {
  bool done = false;
  std::function<void()> dive = [&] {
    if (loop.Nesting() < depth) {
      loop.Post(dive);
      loop.WaitUntil([&] { return done; });
      return;
    }
    body();
    done = true;
  };
  loop.Post(dive);
  loop.WaitUntil([&] { return done; });
}

// Runs the loop (nested where it is called) until `done` holds or `limit_ms` of real time
// has passed, waking every few milliseconds so that conditions fed by other threads are
// seen; returns `done()`.
inline bool PumpUntil(platform::EventLoop& loop, const std::function<bool()>& done,
                      int limit_ms = 10000) {
  bool expired = false;
  platform::Timer deadline(loop);
  deadline.Tick.Add([&expired] { expired = true; });
  deadline.SetInterval(static_cast<int32_t>(limit_ms / loop.TimeScale()));
  deadline.SetEnabled(true);
  platform::Timer ticker(loop);
  ticker.Tick.Add([] {});
  ticker.SetInterval(static_cast<int32_t>(2 / loop.TimeScale()));
  ticker.SetEnabled(true);
  loop.WaitUntil([&] { return expired || done(); });
  return done();
}

}  // namespace zorvanetic::testing
