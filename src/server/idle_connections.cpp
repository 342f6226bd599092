#include "server/idle_connections.h"

#include <utility>

namespace zorvanetic {

namespace {
constexpr int32_t kTickMs = 1000;  // how often silent connections are looked for
}  // namespace

IdleConnections::IdleConnections(platform::EventLoop& loop,
                                 std::function<void(int32_t slot)> expire)
    : loop_(loop), expire_(std::move(expire)), timer_(loop) {
  timer_.SetInterval(kTickMs);
  timer_.Tick.Add([this] { Tick(); });
}

void IdleConnections::SetTimeOut(int32_t seconds) {
  seconds_ = seconds > 0 ? seconds : 0;
  UpdateTimer();
}

// Moving an entry to the back reuses its node: no allocation per piece received.
void IdleConnections::Touch(int32_t slot) {
  if (slot < 1) return;
  if (static_cast<size_t>(slot) >= listed_.size()) {
    listed_.resize(slot + 1, false);
    where_.resize(slot + 1);
  }
  if (listed_[slot]) {
    order_.splice(order_.end(), order_, where_[slot]);
    where_[slot]->last = Clock::now();
    return;
  }
  where_[slot] = order_.insert(order_.end(), Entry{slot, Clock::now()});
  listed_[slot] = true;
  UpdateTimer();
}

void IdleConnections::Forget(int32_t slot) {
  if (slot < 1 || static_cast<size_t>(slot) >= listed_.size() || !listed_[slot]) return;
  order_.erase(where_[slot]);
  listed_[slot] = false;
  UpdateTimer();
}

void IdleConnections::Tick() {
  const auto limit = loop_.Scaled(std::chrono::milliseconds(int64_t{seconds_} * 1000));
  const Clock::time_point now = Clock::now();
  while (!order_.empty() && now - order_.front().last >= limit) {
    const int32_t slot = order_.front().slot;
    Forget(slot);
    expire_(slot);
  }
}

// Ticking only while something is tracked keeps an idle server asleep.
void IdleConnections::UpdateTimer() { timer_.SetEnabled(seconds_ > 0 && !order_.empty()); }

}  // namespace zorvanetic
