#include "zorvanetic/platform/timer.h"

#include <asio/steady_timer.hpp>
#include <memory>

#include "platform/event_loop_impl.h"

namespace zorvanetic::platform {

// Shared with the pending wait, so a tick that completes after the Timer is gone
// finds `owner` empty and does nothing. `generation` changes on every disable,
// re-enable and interval change, so a tick held for an older one is not raised.
//
// The wait is left pending when the timer is disabled or restarted: disabling and
// enabling again, as a control does once per call, then costs the system nothing
// (a new earliest expiry is one timerfd_settime). A wait that expires before the
// current deadline arms again for it; one that finds the timer disabled ends.
struct Timer::Impl : std::enable_shared_from_this<Timer::Impl> {
  static constexpr uint64_t kNotRaising = ~uint64_t{0};
  using Clock = std::chrono::steady_clock;

  explicit Impl(EventLoop& l) : loop(l), wait(LoopBackend(l).io) {}

  bool Ticking() const { return owner != nullptr && enabled && interval > 0; }
  void Start();
  void Arm();
  void OnExpired(uint64_t wait_number, const asio::error_code& error);
  void RaiseTicks();

  EventLoop& loop;
  Timer* owner = nullptr;
  asio::steady_timer wait;
  bool waiting = false;  // `wait` is pending
  uint64_t waits = 0;    // numbers the waits, so a cancelled one is told apart
  Clock::time_point waiting_until{};
  bool enabled = false;
  int32_t interval = 0;
  uint64_t generation = 0;
  // The generation whose Tick handler is running up the stack, and whether a tick
  // came meanwhile: it is raised once that handler returns, never inside it.
  uint64_t raising = kNotRaising;
  bool tick_held = false;
  Clock::duration period{};
  Clock::time_point deadline{};
};

void Timer::Impl::Start() {
  ++generation;
  tick_held = false;
  if (!enabled || interval <= 0) return;
  period = loop.Scaled(std::chrono::milliseconds(interval));
  if (period <= Clock::duration::zero()) period = std::chrono::nanoseconds(1);
  deadline = Clock::now() + period;
  Arm();
}

// A pending wait that expires no later than the deadline arms again when it does.
void Timer::Impl::Arm() {
  if (waiting && waiting_until <= deadline) return;
  waiting = true;
  waiting_until = deadline;
  wait.expires_at(deadline);  // cancels a later pending wait
  wait.async_wait([self = shared_from_this(), number = ++waits](const asio::error_code& error) {
    self->OnExpired(number, error);
  });
}

void Timer::Impl::OnExpired(uint64_t wait_number, const asio::error_code& error) {
  if (wait_number != waits) return;  // replaced by a wait for an earlier deadline
  waiting = false;
  if (error || !Ticking()) return;
  auto now = Clock::now();
  if (now < deadline) return Arm();
  // The next deadline follows the previous one, so ticks do not drift; ticks missed
  // while the thread was busy are skipped rather than delivered in a burst.
  deadline += period;
  if (deadline <= now) deadline += ((now - deadline) / period + 1) * period;
  Arm();
  if (raising == generation) {
    tick_held = true;
    return;
  }
  RaiseTicks();
}

void Timer::Impl::RaiseTicks() {
  auto keep_alive = shared_from_this();
  const uint64_t gen = generation;
  do {
    tick_held = false;
    const uint64_t outer = raising;
    raising = gen;
    const bool alive = owner->Tick.Raise();
    raising = outer;
    if (!alive || owner == nullptr) return;
  } while (tick_held && gen == generation && enabled);
}

Timer::Timer(EventLoop& loop) : impl_(std::make_shared<Impl>(loop)) { impl_->owner = this; }

Timer::~Timer() {
  impl_->owner = nullptr;
  impl_->enabled = false;
  ++impl_->generation;
  ++impl_->waits;
  impl_->wait.cancel();
}

bool Timer::Enabled() const { return impl_->enabled; }

void Timer::SetEnabled(bool enabled) {
  impl_->loop.AssertOnLoopThread();
  if (enabled == impl_->enabled) return;
  impl_->enabled = enabled;
  impl_->Start();
}

int32_t Timer::Interval() const { return impl_->interval; }

void Timer::SetInterval(int32_t milliseconds) {
  impl_->loop.AssertOnLoopThread();
  if (milliseconds == impl_->interval) return;
  impl_->interval = milliseconds;
  if (impl_->enabled) impl_->Start();
}

}  // namespace zorvanetic::platform
