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
    if (!handlers_) handlers_ = std::make_unique<Handlers>();
    Token token = ++handlers_->last_token;
    handlers_->list.push_back({token, std::make_shared<Slot>(std::move(handler))});
    return token;
  }
  void Remove(Token token) {
    if (!handlers_) return;
    std::erase_if(handlers_->list, [token](const Entry& e) {
      if (e.token != token) return false;
      e.slot->removed = true;
      return true;
    });
  }
  void Clear() {
    if (!handlers_) return;
    for (const Entry& entry : handlers_->list) entry.slot->removed = true;
    handlers_->list.clear();
  }
  bool Empty() const { return !handlers_ || handlers_->list.empty(); }

  // True while the event still exists afterwards; false once a handler destroyed
  // it, after which nothing of it was touched.
  bool Raise(Args... args) const {
    if (Empty()) return true;
    LifetimeWatch alive(handlers_->lifetime);
    const char* name = name_;
    const std::vector<Entry>& list = handlers_->list;
    if (list.size() == 1) {
      std::shared_ptr<Slot> only = list.front().slot;
      Call(name, only->handler, args...);
      return alive.Alive();
    }
    std::vector<Entry> snapshot = list;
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
  // Made by the first Add: an event nobody handles (most of a socket's, when the
  // socket is an element of an array) costs two pointers.
  struct Handlers {
    Lifetime lifetime;
    Token last_token = 0;
    std::vector<Entry> list;
  };

  static void Call(const char* name, const Handler& handler, Args&... args) {
    try {
      handler(args...);
    } catch (...) {
      ReportHandlerFailure(name);
    }
  }

  const char* name_;
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace zorvanetic::platform
