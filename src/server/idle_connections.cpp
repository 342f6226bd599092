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

IdleConnections::~IdleConnections() {
  for (Item& item : order_) item.entry->listed_ = false;
}

void IdleConnections::SetTimeOut(int32_t seconds) {
  seconds_ = seconds > 0 ? seconds : 0;
  UpdateTimer();
}

// Moving an entry to the back reuses its node: no allocation per piece received.
void IdleConnections::Touch(Entry& entry, int32_t slot) {
  if (entry.listed_) {
    order_.splice(order_.end(), order_, entry.where_);
    entry.where_->last = Clock::now();
    return;
  }
  entry.where_ = order_.insert(order_.end(), Item{&entry, slot, Clock::now()});
  entry.listed_ = true;
  UpdateTimer();
}

void IdleConnections::Forget(Entry& entry) {
  if (!entry.listed_) return;
  order_.erase(entry.where_);
  entry.listed_ = false;
  UpdateTimer();
}

// Past the loop's nesting limit the connections' events are held, so what they send
// is not seen: the clock stands still there, and once the stack has unwound every
// connection's silence counts from the first tick that finds it so.
void IdleConnections::Tick() {
  const Clock::time_point now = Clock::now();
  if (loop_.Nesting() > platform::EventLoop::kMaxNesting) {
    held_ = true;
    return;
  }
  if (held_) {
    held_ = false;
    for (Item& item : order_) item.last = now;
    return;
  }
  const auto limit = loop_.Scaled(std::chrono::milliseconds(int64_t{seconds_} * 1000));
  while (!order_.empty() && now - order_.front().last >= limit) {
    const int32_t slot = order_.front().slot;
    Forget(*order_.front().entry);
    expire_(slot);
  }
}

// Ticking only while something is tracked keeps an idle server asleep.
void IdleConnections::UpdateTimer() { timer_.SetEnabled(seconds_ > 0 && !order_.empty()); }

}  // namespace zorvanetic
