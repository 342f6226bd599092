#pragma once

namespace zorvanetic::platform {

class LifetimeWatch;

// The one lifetime rule of the library. Every wait, every event and every message
// box may run handlers, and a handler may destroy the object whose step is running
// further up the stack (a control inside its own event, say). Such an object holds
// a Lifetime; the step watches it before it runs anything that may destroy the
// object, and once the watch reads gone it touches nothing more and returns.
// Watches live on the stack of the step and cost no allocation.
class Lifetime {
 public:
  Lifetime() = default;
  ~Lifetime();
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

 private:
  friend class LifetimeWatch;
  mutable LifetimeWatch* watches_ = nullptr;  // every watch of this object, linked
};

// The watch links itself into its object's list and unlinks itself when it goes, so
// the list never holds a watch that has left the stack.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

// Reads whether the watched object still exists.
class LifetimeWatch {
 public:
  explicit LifetimeWatch(const Lifetime& lifetime)
      : lifetime_(&lifetime), next_(lifetime.watches_) {
    if (next_ != nullptr) next_->prev_ = this;
    lifetime.watches_ = this;
  }
  ~LifetimeWatch() {
    if (lifetime_ == nullptr) return;
    if (prev_ != nullptr) {
      prev_->next_ = next_;
    } else {
      lifetime_->watches_ = next_;
    }
    if (next_ != nullptr) next_->prev_ = prev_;
  }
  LifetimeWatch(const LifetimeWatch&) = delete;
  LifetimeWatch& operator=(const LifetimeWatch&) = delete;

  bool Alive() const { return lifetime_ != nullptr; }
  explicit operator bool() const { return Alive(); }

 private:
  friend class Lifetime;
  const Lifetime* lifetime_;  // nullptr once the object is gone
  LifetimeWatch* prev_ = nullptr;
  LifetimeWatch* next_;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

inline Lifetime::~Lifetime() {
  for (LifetimeWatch* watch = watches_; watch != nullptr;) {
    LifetimeWatch* next = watch->next_;
    watch->lifetime_ = nullptr;
    watch->prev_ = watch->next_ = nullptr;
    watch = next;
  }
}

}  // namespace zorvanetic::platform
