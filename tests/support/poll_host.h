#pragma once

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

#include "zorvanetic/platform/event_loop.h"

namespace zorvanetic::testing {

// A host with a poll() loop of its own that drives the library's loop through its
// backend descriptor, and a timer of its own (a timerfd) that ticks every `period`
// and records how late each tick was seen. While it lives, the library's blocking
// waits run one iteration of this host loop.
class PollHost {
 public:
  using Clock = std::chrono::steady_clock;

  PollHost(platform::EventLoop& loop, std::chrono::milliseconds period) : loop_(loop) {
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    itimerspec spec{};
    spec.it_interval.tv_sec = period.count() / 1000;
    spec.it_interval.tv_nsec = (period.count() % 1000) * 1000000;
    spec.it_value = spec.it_interval;
    ::timerfd_settime(timer_, 0, &spec, nullptr);
    last_tick_ = Clock::now();
    previous_ = loop_.SetHostWait([this] { Iterate(-1); });
  }
  ~PollHost() {
    loop_.SetHostWait(previous_);
    ::close(timer_);
  }
  PollHost(const PollHost&) = delete;
  PollHost& operator=(const PollHost&) = delete;

  // One iteration: sleeps until the backend descriptor or the host timer is ready,
  // the library's time-out or `limit_ms` (-1: none) has passed, then runs what is due.
  void Iterate(int limit_ms) {
    int timeout = loop_.NextTimeoutMs();
    if (limit_ms >= 0 && (timeout < 0 || timeout > limit_ms)) timeout = limit_ms;
    pollfd fds[2] = {{loop_.BackendFd(), POLLIN, 0}, {timer_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    ++iterations_;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      uint64_t expirations = 0;
      if (::read(timer_, &expirations, sizeof expirations) == sizeof expirations) {
        const Clock::time_point now = Clock::now();
        longest_gap_ = std::max(longest_gap_, now - last_tick_);
        last_tick_ = now;
        ticks_ += static_cast<int>(expirations);
        if (on_tick) on_tick();
      }
    }
    if (ready == 0 || (fds[0].revents & POLLIN) != 0 || loop_.NextTimeoutMs() == 0) {
      ++passes_;
      loop_.Yield();
    }
  }

  // Runs iterations until `done` holds or `limit` has passed; returns `done()`.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const Clock::time_point end = Clock::now() + limit;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return false;
      Iterate(static_cast<int>(left.count()));
    }
    return true;
  }

  // Forgets the ticks so far: the gap is measured from now on.
  void ResetTicks() {
    ticks_ = 0;
    longest_gap_ = {};
    last_tick_ = Clock::now();
  }

  int ticks() const { return ticks_; }
  Clock::duration longest_gap() const { return longest_gap_; }
  int iterations() const { return iterations_; }
  int passes() const { return passes_; }
  std::function<void()> on_tick;

 private:
  platform::EventLoop& loop_;
  int timer_ = -1;
  std::function<void()> previous_;
  int ticks_ = 0;
  int iterations_ = 0;
  int passes_ = 0;
  Clock::time_point last_tick_;
  Clock::duration longest_gap_{};
};

}  // namespace zorvanetic::testing
