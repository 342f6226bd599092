#pragma once

#include <cassert>
#include <chrono>
#include <cstdint>
#include <functional>

#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"

namespace zorvanetic {

// The connections whose request is not complete, or that were answered, in the order they
// last did something, and one timer that ends those silent for longer than the idle
// time-out: each costs O(1) per event whatever the number of connections. The time-out runs
// on the loop's clock (scaled in tests) and ends a connection within one tick of it; it
// stands still while the loop runs nested past its limit, where what connections send is
// held.
class IdleConnections {
 private:
  using Clock = std::chrono::steady_clock;

 public:
  // A connection's place in the order, kept by the connection: the order is a list of
  // the entries themselves, so tracking a connection allocates nothing. It must be
  // forgotten before the connection goes.
  class Entry {
   public:
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() { assert(!Listed() && "a connection went while still idle-timed"); }
    bool Listed() const { return next_ != nullptr; }

   private:
    friend class IdleConnections;
    Entry* previous_ = nullptr;
    Entry* next_ = nullptr;  // null while not listed
    Clock::time_point last_{};
    int32_t slot_ = 0;
  };

  // `expire(slot)` ends a connection that has been silent too long.
  IdleConnections(platform::EventLoop& loop, std::function<void(int32_t slot)> expire);
  // Lets go of the entries still listed (their connections go after it); the timer, which
  // may be destroyed from any thread, is not touched.
  ~IdleConnections();
  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;

  // Seconds; 0 or less: never. Connections are tracked either way, so a time-out set
  // later counts from their last activity.
  void SetTimeOut(int32_t seconds);
  int32_t TimeOut() const { return seconds_; }

  // The connection on `slot`, whose entry is `entry`, was accepted, received something
  // or was answered.
  void Touch(Entry& entry, int32_t slot);
  // It is no longer idle-timed: its request was announced, or it is gone.
  void Forget(Entry& entry);

 private:
  bool Empty() const { return order_.next_ == &order_; }
  void Unlink(Entry& entry);
  void Tick();
  void UpdateTimer();

  platform::EventLoop& loop_;
  std::function<void(int32_t)> expire_;
  int32_t seconds_ = 0;
  Entry order_;        // the list's head: its next is the oldest activity, its previous the newest
  bool held_ = false;  // a tick found the loop holding the connections' events
  platform::Timer timer_;
};

}  // namespace zorvanetic
