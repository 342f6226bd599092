#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"

namespace zorvanetic {

// The connections whose request is not complete yet, in the order they last received
// something, and one timer that ends those silent for longer than the idle time-out:
// each costs O(1) per event whatever the number of connections. The time-out runs on
// the loop's clock (scaled in tests) and ends a connection within one tick of it.
class IdleConnections {
 public:
  // `expire(slot)` ends a connection that has been silent too long.
  IdleConnections(platform::EventLoop& loop, std::function<void(int32_t slot)> expire);

  // Seconds; 0 or less: never. Connections are tracked either way, so a time-out set
  // later counts from their last activity.
  void SetTimeOut(int32_t seconds);
  int32_t TimeOut() const { return seconds_; }

  // The connection on `slot` was accepted or received something.
  void Touch(int32_t slot);
  // It is no longer idle-timed: its request was announced, or it is gone.
  void Forget(int32_t slot);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    int32_t slot;
    Clock::time_point last;
  };

  void Tick();
  void UpdateTimer();

  platform::EventLoop& loop_;
  std::function<void(int32_t)> expire_;
  int32_t seconds_ = 0;
  std::list<Entry> order_;                         // oldest activity first
  std::vector<std::list<Entry>::iterator> where_;  // by slot, valid while listed_
  std::vector<bool> listed_;
  platform::Timer timer_;
};

}  // namespace zorvanetic
