#include "zorvanetic/platform/event.h"

#include <algorithm>
#include <vector>

#include "zorvanetic/platform/lifetime.h"

namespace zorvanetic::platform {

namespace {

// Shared with a Raise() in progress, which skips a handler removed meanwhile.
struct Slot {
  explicit Slot(std::shared_ptr<const void> h) : handler(std::move(h)) {}
  std::shared_ptr<const void> handler;
  bool removed = false;
};

struct Entry {
  EventCore::Token token;
  std::shared_ptr<Slot> slot;
};

void CallReporting(const char* name, EventCore::Invoke invoke, const Slot& slot, void* args) {
  try {
    invoke(slot.handler.get(), args);
  } catch (...) {
    ReportHandlerFailure(name);
  }
}

}  // namespace

// Made by the first Add: an event nobody handles (most of a socket's, when the
// socket is an element of an array) costs two pointers.
struct EventCore::Handlers {
  Lifetime lifetime;
  Token last_token = 0;
  std::vector<Entry> list;
};

EventCore::EventCore(const char* name) noexcept : name_(name) {}
EventCore::~EventCore() = default;

EventCore::Token EventCore::Add(std::shared_ptr<const void> handler) {
  if (!handlers_) handlers_ = std::make_unique<Handlers>();
  const Token token = ++handlers_->last_token;
  handlers_->list.push_back({token, std::make_shared<Slot>(std::move(handler))});
  return token;
}

void EventCore::Remove(Token token) {
  if (!handlers_) return;
  std::erase_if(handlers_->list, [token](const Entry& e) {
    if (e.token != token) return false;
    e.slot->removed = true;
    return true;
  });
}

void EventCore::Clear() {
  if (!handlers_) return;
  for (const Entry& entry : handlers_->list) entry.slot->removed = true;
  handlers_->list.clear();
}

bool EventCore::Empty() const noexcept { return !handlers_ || handlers_->list.empty(); }

bool EventCore::Raise(Invoke invoke, void* args) const {
  if (Empty()) return true;
  LifetimeWatch alive(handlers_->lifetime);
  const char* name = name_;
  const std::vector<Entry>& list = handlers_->list;
  if (list.size() == 1) {
    std::shared_ptr<Slot> only = list.front().slot;
    CallReporting(name, invoke, *only, args);
    return alive.Alive();
  }
  std::vector<Entry> snapshot = list;
  for (const Entry& entry : snapshot) {
    if (!alive) return false;
    if (!entry.slot->removed) CallReporting(name, invoke, *entry.slot, args);
  }
  return alive.Alive();
}

}  // namespace zorvanetic::platform
