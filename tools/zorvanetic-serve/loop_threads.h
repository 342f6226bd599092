#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zorvanetic/platform/event_loop.h"

namespace zorvanetic::serve_tool {

class LoopThreads;

// What a loop thread tells the threads that supervise it. A loop is made on its own
// thread (it belongs to the thread that made it), so the thread's own code makes it and
// registers it here; the registration goes before the loop does.
class LoopSlot {
 public:
  // Once the loop listens on `bound_port`: the loop may be stopped from now on.
  void Listening(platform::EventLoop& loop, int32_t bound_port);
  // Before the loop goes, however the thread ends.
  void Leaving();

 private:
  friend class LoopThreads;
  LoopSlot(LoopThreads& owner, int index) : owner_(owner), index_(index) {}
  LoopThreads& owner_;
  int index_;
};

// What one loop thread runs: serve from loop `thread` (1 to N) on `port`, sharing it with
// the other loops (SO_REUSEPORT), tell `slot` once it listens, and run until its loop is
// stopped. Returns 0 once stopped, 1 when it could not listen; a loop that returns by itself
// before it was asked to stop, or a failure that escapes it, is a fault of that thread,
// described by `*fault`.
using LoopMain = std::function<int(int thread, int32_t port, LoopSlot& slot, std::string* fault)>;

// Runs `count` loops, each `loop_main` on a thread of its own, started one after the other
// so that all take the port the first was given when 0 was asked; then calls `listening`
// with the port. SIGINT or SIGTERM calls `stopping`, stops every loop and returns 0. A loop
// that cannot listen, or a thread's fault, stops the others and returns 1. Call it with
// SIGINT and SIGTERM blocked in every thread.
int RunLoopThreads(int count, int32_t port, const LoopMain& loop_main,
                   const std::function<void(int32_t port)>& listening,
                   const std::function<void()>& stopping);

}  // namespace zorvanetic::serve_tool
