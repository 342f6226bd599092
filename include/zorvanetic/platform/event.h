#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "zorvanetic/export.h"

namespace zorvanetic::platform {

// Reports an exception that escaped an event handler through the message box,
// titled with the event's name. Implemented in the platform layer.
ZORVANETIC_API void ReportHandlerFailure(const char* event_name) noexcept;

// What every event shares, whatever its arguments: the handlers in the order they
// were added, each held as an opaque object that only the typed event below calls.
// Kept out of line, so that the handler list's layout is the library's own and not
// the host's (a host built with a checked standard library sees the same event).
class ZORVANETIC_API EventCore {
 public:
  using Token = uint64_t;
  // Calls one handler with the arguments of one Raise().
  using Invoke = void (*)(const void* handler, void* args);

  explicit EventCore(const char* name) noexcept;
  ~EventCore();
  EventCore(const EventCore&) = delete;
  EventCore& operator=(const EventCore&) = delete;

  Token Add(std::shared_ptr<const void> handler);
  void Remove(Token token);
  void Clear();
  bool Empty() const noexcept;
  // Runs `invoke` for each handler; see Event::Raise.
  bool Raise(Invoke invoke, void* args) const;

 private:
  struct Handlers;
  const char* name_;
  std::unique_ptr<Handlers> handlers_;
};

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
  using Token = EventCore::Token;

  explicit Event(const char* name = "Event") : core_(name) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  Token Add(Handler handler) {
    return core_.Add(std::make_shared<const Handler>(std::move(handler)));
  }
  void Remove(Token token) { core_.Remove(token); }
  void Clear() { core_.Clear(); }
  bool Empty() const { return core_.Empty(); }

  // True while the event still exists afterwards; false once a handler destroyed
  // it, after which nothing of it was touched.
  bool Raise(Args... args) const {
    std::tuple<Args&...> packed(args...);
    return core_.Raise(&Call, &packed);
  }

 private:
  static void Call(const void* handler, void* args) {
    std::apply(*static_cast<const Handler*>(handler), *static_cast<std::tuple<Args&...>*>(args));
  }

  EventCore core_;
};

}  // namespace zorvanetic::platform
