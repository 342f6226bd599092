#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "zorvanetic/export.h"
#include "zorvanetic/platform/lifetime.h"

namespace zorvanetic::platform {

// Reports an exception that escaped an event handler through the message box,
// titled with the event's name. Implemented in the platform layer.
ZORVANETIC_API void ReportHandlerFailure(const char* event_name) noexcept;

// An event with any number of handlers. Raise() calls them directly, in the order
// they were added; a handler may add or remove handlers (also itself) while it
// runs: one added is called from the next Raise() on, one removed is not called
// again, not even later in the same Raise(). An exception escaping a handler is
// caught here and reported once through the message box, and the remaining
// handlers still run. A handler may also destroy the event (with the object that
// owns it): no later handler is called, and Raise() returns false.
template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  using Token = uint64_t;

  explicit Event(const char* name = "Event") : name_(name) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  Token Add(Handler handler) {
    Token token = ++last_token_;
    handlers_.push_back({token, std::make_shared<Slot>(std::move(handler))});
    return token;
  }
  void Remove(Token token) {
    std::erase_if(handlers_, [token](const Entry& e) {
      if (e.token != token) return false;
      e.slot->removed = true;
      return true;
    });
  }
  void Clear() {
    for (const Entry& entry : handlers_) entry.slot->removed = true;
    handlers_.clear();
  }
  bool Empty() const { return handlers_.empty(); }

  // True while the event still exists afterwards; false once a handler destroyed
  // it, after which nothing of it was touched.
  bool Raise(Args... args) const {
    LifetimeWatch alive(lifetime_);
    const char* name = name_;
    if (handlers_.size() == 1) {
      std::shared_ptr<Slot> only = handlers_.front().slot;
      Call(name, only->handler, args...);
      return alive.Alive();
    }
    std::vector<Entry> snapshot = handlers_;
    for (const Entry& entry : snapshot) {
      if (!alive) return false;
      if (!entry.slot->removed) Call(name, entry.slot->handler, args...);
    }
    return alive.Alive();
  }

 private:
  // Shared with a Raise() in progress, which skips a handler removed meanwhile.
  struct Slot {
    explicit Slot(Handler h) : handler(std::move(h)) {}
    Handler handler;
    bool removed = false;
  };
  struct Entry {
    Token token;
    std::shared_ptr<Slot> slot;
  };

  static void Call(const char* name, const Handler& handler, Args&... args) {
    try {
      handler(args...);
    } catch (...) {
      ReportHandlerFailure(name);
    }
  }

  const char* name_;
  Lifetime lifetime_;
  Token last_token_ = 0;
  std::vector<Entry> handlers_;
};

}  // namespace zorvanetic::platform
