#include "server/idle_connections.h"

#include <utility>

namespace zorvanetic {

namespace {
constexpr int32_t kTickMs = 1000;  // how often silent connections are looked for
}  // namespace

IdleConnections::IdleConnections(platform::EventLoop& loop,
                                 std::function<void(int32_t slot)> expire)
    : loop_(loop), expire_(std::move(expire)), timer_(loop) {
  order_.previous_ = order_.next_ = &order_;
  timer_.SetInterval(kTickMs);
  timer_.Tick.Add([this] { Tick(); });
}

IdleConnections::~IdleConnections() {
  Entry* entry = order_.next_;
  while (entry != &order_) {
    Entry* next = entry->next_;
    entry->previous_ = entry->next_ = nullptr;
    entry = next;
  }
  order_.previous_ = order_.next_ = nullptr;
}

void IdleConnections::SetTimeOut(int32_t seconds) {
  seconds_ = seconds > 0 ? seconds : 0;
  UpdateTimer();
}

void IdleConnections::Unlink(Entry& entry) {
  entry.previous_->next_ = entry.next_;
  entry.next_->previous_ = entry.previous_;
  entry.previous_ = entry.next_ = nullptr;
}

// Moving an entry to the back: no allocation per piece received, nor per connection.
void IdleConnections::Touch(Entry& entry, int32_t slot) {
  const bool listed = entry.Listed();
  if (listed) Unlink(entry);
  entry.slot_ = slot;
  entry.last_ = Clock::now();
  entry.previous_ = order_.previous_;
  entry.next_ = &order_;
  order_.previous_->next_ = &entry;
  order_.previous_ = &entry;
  if (!listed) UpdateTimer();
}

void IdleConnections::Forget(Entry& entry) {
  if (!entry.Listed()) return;
  Unlink(entry);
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
    for (Entry* entry = order_.next_; entry != &order_; entry = entry->next_) entry->last_ = now;
    return;
  }
  const auto limit = loop_.Scaled(std::chrono::milliseconds(int64_t{seconds_} * 1000));
  while (!Empty() && now - order_.next_->last_ >= limit) {
    const int32_t slot = order_.next_->slot_;
    Forget(*order_.next_);
    expire_(slot);
  }
}

// Ticking only while something is tracked keeps an idle server asleep.
void IdleConnections::UpdateTimer() { timer_.SetEnabled(seconds_ > 0 && !Empty()); }

}  // namespace zorvanetic
