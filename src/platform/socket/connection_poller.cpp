#include "platform/socket/connection_poller.h"

#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <asio/detail/reactor.hpp>
#include <asio/detail/reactor_op.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace zorvanetic::platform {

namespace {

using Reactor = asio::detail::reactor;

Reactor& ReactorOf(asio::io_context& io) { return asio::use_service<Reactor>(io); }

Reactor::per_descriptor_data& DataOf(void*& data) {
  return reinterpret_cast<Reactor::per_descriptor_data&>(data);
}

// Memory is handed back once the watched descriptors fall to a quarter of a peak of
// at least this many.
constexpr size_t kTrimPeak = 1024;

void HandBackFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

constexpr uint32_t SlotOf(ConnectionPoller::Token token) { return static_cast<uint32_t>(token); }
constexpr uint32_t GenerationOf(ConnectionPoller::Token token) {
  return static_cast<uint32_t>(token >> 32);
}

}  // namespace

// The reactor's read operation on the set's descriptor. Performed when the reactor
// reports the set readable (and, as Asio does for a read it starts, once at once
// unless the last collection emptied the set), it collects without blocking. Asio
// queues a read operation without touching the epoll registration, so arming it
// again costs nothing. It outlives the poller while the reactor still holds it.
class ConnectionPoller::CollectOp : public asio::detail::reactor_op {
 public:
  explicit CollectOp(ConnectionPoller* poller)
      : reactor_op(asio::error_code(), &CollectOp::Perform, &CollectOp::Complete),
        poller_(poller) {}

  void Orphan() { poller_ = nullptr; }

 private:
  static status Perform(reactor_op* base) {
    ConnectionPoller* poller = static_cast<CollectOp*>(base)->poller_;
    if (poller == nullptr) return done;
    const int count = poller->Collect();
    if (count <= 0) return not_done;
    // A batch that filled the buffer may have left events: look again when armed.
    return count < static_cast<int>(kBatch) ? done_and_exhausted : done;
  }

  // `owner` is null when the reactor destroys the operation instead of completing it.
  static void Complete(void* owner, asio::detail::operation* base, const asio::error_code& error,
                       std::size_t /*bytes*/) {
    auto* op = static_cast<CollectOp*>(base);
    if (owner == nullptr || op->poller_ == nullptr || error) {
      delete op;
      return;
    }
    op->poller_->Deliver();
  }

  ConnectionPoller* poller_;
};

ConnectionPoller::ConnectionPoller(asio::io_context& io, const bool* whole_batch)
    : io_(io), whole_batch_(whole_batch) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) throw std::system_error(errno, std::system_category(), "epoll_create1");
  if (const int error = ReactorOf(io_).register_descriptor(epoll_, DataOf(reactor_data_))) {
    ::close(epoll_);
    throw std::system_error(error, std::system_category(), "register the epoll set");
  }
  op_ = new CollectOp(this);
  Arm();
}

ConnectionPoller::~ConnectionPoller() {
  op_->Orphan();  // the reactor hands it back aborted, or destroys it with the loop
  Reactor& reactor = ReactorOf(io_);
  reactor.deregister_descriptor(epoll_, DataOf(reactor_data_), true);
  reactor.cleanup_descriptor_data(DataOf(reactor_data_));
  ::close(epoll_);
}

void ConnectionPoller::Arm() {
  ReactorOf(io_).start_op(Reactor::read_op, epoll_, DataOf(reactor_data_), op_, false, true);
}

int ConnectionPoller::Collect() {
  int count;
  do {
    count = ::epoll_wait(epoll_, collected_, static_cast<int>(kBatch), 0);
  } while (count < 0 && errno == EINTR);
  collected_count_ = count > 0 ? count : 0;
  return count;
}

// Armed again before anything is told, so that a watcher that runs the loop lets
// events that come meanwhile be collected.
void ConnectionPoller::Deliver() {
  pending_.insert(pending_.end(), collected_, collected_ + collected_count_);
  collected_count_ = 0;
  Arm();
  TellPending();
}

// One descriptor's events per turn of the loop (a Yield's turn: all of them), from the
// queue of collected ones, so that a wait tests its condition after each socket's
// events; while more wait, a continuation is queued with the loop (a loop run inside a
// watcher tells them too). Events of forgotten descriptors take no turn of their own.
void ConnectionPoller::TellPending() {
  while (!pending_.empty()) {
    const epoll_event event = pending_.front();
    pending_.pop_front();
    const Token token = event.data.u64;
    const uint32_t slot = SlotOf(token);
    if (slot >= entries_.size()) continue;
    const Entry& entry = entries_[slot];
    if (entry.watcher == nullptr || entry.generation != GenerationOf(token)) continue;
    if (!pending_.empty()) PostContinuation();
    entry.watcher->OnReady(event.events);
    if (!*whole_batch_) return;
  }
}

void ConnectionPoller::PostContinuation() {
  if (continuation_posted_) return;
  continuation_posted_ = true;
  asio::post(io_, [this] {
    continuation_posted_ = false;
    TellPending();
  });
}

ConnectionPoller::Token ConnectionPoller::Claim(ReadinessWatcher* watcher) {
  uint32_t slot;
  if (free_.empty()) {
    slot = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
  } else {
    slot = free_.back();
    free_.pop_back();
  }
  Entry& entry = entries_[slot];
  entry.watcher = watcher;
  peak_ = std::max(peak_, ++watched_);
  // Generation 0 is never used, so no token is 0.
  if (++entry.generation == 0) entry.generation = 1;
  return (Token{entry.generation} << 32) | slot;
}

bool ConnectionPoller::AddToSet(int descriptor, uint32_t events, Token token) {
  epoll_event event{};
  event.events = events | EPOLLET;
  event.data.u64 = token;
  return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event) == 0;
}

ConnectionPoller::Token ConnectionPoller::Watch(int descriptor, uint32_t events,
                                                ReadinessWatcher* watcher) {
  const Token token = Claim(watcher);
  if (!AddToSet(descriptor, events, token)) {
    const int error = errno;
    Forget(token);
    errno = error;
    return 0;
  }
  return token;
}

ConnectionPoller::Token ConnectionPoller::WatchLater(int descriptor, uint32_t events,
                                                     ReadinessWatcher* watcher) {
  const Token token = Claim(watcher);
  Entry& entry = entries_[SlotOf(token)];
  entry.descriptor = descriptor;
  entry.events = events;
  entry.deferred = true;
  deferred_.push_back(token);
  return token;
}

void ConnectionPoller::WatchDeferred() {
  std::vector<Token> due;
  due.swap(deferred_);
  for (const Token token : due) {
    Entry& entry = entries_[SlotOf(token)];
    entry.deferred = false;
    if (AddToSet(entry.descriptor, entry.events, token)) continue;
    // No report would ever come: the watcher learns it from the loop.
    pending_.push_back(epoll_event{EPOLLERR | EPOLLHUP, {.u64 = token}});
    PostContinuation();
  }
}

int ConnectionPoller::BlockOnDeferred(int reactor, int wake, const struct timespec* timeout) {
  if (deferred_.size() != 1) return kNotTaken;
  const Token token = deferred_.front();
  const Entry& entry = entries_[SlotOf(token)];
  const uint32_t wanted = entry.watcher->PollEvents();
  if (wanted == 0) return kNotTaken;
  pollfd watched[3] = {
      {entry.descriptor, static_cast<short>(wanted), 0}, {reactor, POLLIN, 0}, {wake, POLLIN, 0}};
  const nfds_t count = wake >= 0 ? 3 : 2;
  const int ready = ::ppoll(watched, count, timeout, nullptr);
  if (ready < 0) return kTaken | kLoopReady;  // interrupted: the loop looks again
  int outcome = kTaken;
  if (ready == 0 || watched[1].revents != 0 || (count == 3 && watched[2].revents != 0)) {
    outcome |= kLoopReady;
  }
  // poll()'s event bits are epoll's.
  static_assert(POLLIN == EPOLLIN && POLLOUT == EPOLLOUT && POLLRDHUP == EPOLLRDHUP &&
                POLLERR == EPOLLERR && POLLHUP == EPOLLHUP);
  const uint32_t events = static_cast<uint16_t>(watched[0].revents);
  if (events != 0) entry.watcher->OnReady(events);
  return outcome;
}

bool ConnectionPoller::Change(int descriptor, Token token, uint32_t events) {
  const uint32_t slot = SlotOf(token);
  if (slot < entries_.size() && entries_[slot].deferred &&
      entries_[slot].generation == GenerationOf(token)) {
    entries_[slot].events = events;
    return true;
  }
  epoll_event event{};
  event.events = events | EPOLLET;
  event.data.u64 = token;
  return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, descriptor, &event) == 0;
}

void ConnectionPoller::Forget(Token token) {
  const uint32_t slot = SlotOf(token);
  if (token == 0 || slot >= entries_.size()) return;
  Entry& entry = entries_[slot];
  if (entry.watcher == nullptr || entry.generation != GenerationOf(token)) return;
  entry.watcher = nullptr;
  if (entry.deferred) {
    entry.deferred = false;
    deferred_.erase(std::find(deferred_.begin(), deferred_.end(), token));
  }
  free_.push_back(slot);
  --watched_;
  if (peak_ >= kTrimPeak && watched_ <= peak_ / 4) {
    peak_ = watched_;
    asio::post(io_, HandBackFreedMemory);
  }
}

}  // namespace zorvanetic::platform
