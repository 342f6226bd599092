#include "zorvanetic/platform/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <cassert>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/event_loop_impl.h"
#include "platform/reactor_state.h"
#include "zorvanetic/platform/event.h"

namespace zorvanetic::platform {

ConnectionPoller& EventLoop::Impl::Poller() {
  if (!poller) poller = std::make_unique<ConnectionPoller>(io, &yielding);
  return *poller;
}

EventLoop::Impl::RunScope::RunScope(Impl& impl, uint64_t post_limit, bool yield,
                                    std::initializer_list<EventLoop::WaitKey> keys)
    : impl_(impl), named_(keys.size()), outer_limit_(impl.post_limit), outer_yield_(impl.yielding) {
  ++impl.nesting;
  impl.yielding = yield;
  impl.post_limit = post_limit;
  impl.named.insert(impl.named.end(), keys.begin(), keys.end());
}

EventLoop::Impl::RunScope::~RunScope() {
  impl_.named.resize(impl_.named.size() - named_);
  impl_.post_limit = outer_limit_;
  impl_.yielding = outer_yield_;
  --impl_.nesting;
  if (impl_.layer_holds && impl_.nesting <= kMaxNesting) impl_.layer->Unwound();
}

// Host work that throws is reported like a failing event handler, so the exception
// never unwinds through a library wait that happens to run it.
void EventLoop::Impl::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(posted_mutex);
    posted.push_back({++posted_count, std::move(work)});
  }
  asio::post(io, [this] { RunPosted(); });
  // A post from another thread may find the reactor's wake-up spent: a foreign
  // loop is woken through an eventfd of its own. Written before the flag is set, so
  // the pass that clears the flag reads what it must (a read that finds nothing is
  // harmless; a write never goes unread).
  const int fd = wake.load(std::memory_order_acquire);
  if (fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
    wake_signalled.store(true, std::memory_order_release);
  }
}

uint64_t EventLoop::Impl::LastPosted() {
  std::lock_guard<std::mutex> lock(posted_mutex);
  return posted_count;
}

void EventLoop::Impl::RunPosted() {
  std::function<void()> work;
  {
    std::lock_guard<std::mutex> lock(posted_mutex);
    if (posted.empty()) return;
    if (posted.front().number > post_limit) {
      asio::post(io, [this] { RunPosted(); });
      return;
    }
    work = std::move(posted.front().work);
    posted.pop_front();
  }
  try {
    work();
  } catch (...) {
    ReportHandlerFailure("Posted work");
  }
}

void EventLoop::Impl::WatchDeferred() {
  if (poller && poller->HasDeferred()) poller->WatchDeferred();
}

// Only when nothing is ready: a queued handler or host work runs first, as usual.
// Posts from other threads wake the wait through the loop's eventfd.
bool EventLoop::Impl::BlockOnDeferred() {
  if (!poller || !poller->HasDeferred() || HostWorkWaiting() || HandlersQueued(io)) return false;
  ForeignDescriptor();
  timespec timeout{};
  const long usec = MicrosecondsToNextTimer(io);
  if (usec >= 0) {
    timeout.tv_sec = usec / 1000000;
    timeout.tv_nsec = (usec % 1000000) * 1000;
  }
  const int outcome =
      poller->BlockOnDeferred(ReactorDescriptor(io), wake.load(), usec >= 0 ? &timeout : nullptr);
  if (outcome == ConnectionPoller::kNotTaken) {
    poller->WatchDeferred();
    return false;
  }
  if ((outcome & ConnectionPoller::kLoopReady) != 0) {
    ClearWake();
    io.poll_one();
  }
  return true;
}

// Markers run in the order they were posted, so one counter serves nested passes.
void EventLoop::Impl::RunPass() {
  WatchDeferred();
  const uint64_t mine = ++markers_posted;
  asio::post(io, [this, mine] { markers_run = mine; });
  while (markers_run < mine && io.poll_one() > 0) {
  }
}

void EventLoop::Impl::RunLater(std::function<void()> work) { own_work.push_back(std::move(work)); }

bool EventLoop::Impl::RunLaterOne() {
  if (own_work.empty()) return false;
  std::function<void()> work = std::move(own_work.front());
  own_work.pop_front();
  work();
  return true;
}

bool EventLoop::Impl::HostWorkWaiting() {
  std::lock_guard<std::mutex> lock(posted_mutex);
  return !posted.empty();
}

// Asio's poll_one() looks at the system whenever no handler of its own is queued; a
// first step that finds only the loop's own work, or nothing, needs no system call.
void EventLoop::Impl::RunQueuedOnce() {
  if (RunLaterOne()) {
    asio_turn = true;
    return;
  }
  if (HostWorkWaiting()) io.poll_one();
}

// poll_one() and run_one() run at most one handler; when they meet the reactor's turn
// they first collect what the system reports ready (run_one() blocking for it when
// nothing else is queued).
void EventLoop::Impl::Step() {
  if (!asio_turn && RunLaterOne()) {
    asio_turn = true;
    return;
  }
  asio_turn = false;
  // Driven from a foreign loop: blocking is that loop's, which calls back through
  // Yield() once the backend descriptor is readable or a timer is due.
  if (host_wait && !ReadyNow()) {
    WatchDeferred();
    std::function<void()> wait = host_wait;  // it may replace itself
    wait();
    return;
  }
  if (own_work.empty()) {
    if (!BlockOnDeferred()) io.run_one();
  } else if (io.poll_one() == 0) {
    RunLaterOne();
  }
}

bool EventLoop::Impl::Names(EventLoop::WaitKey key) const {
  return std::find(named.begin(), named.end(), key) != named.end();
}

EventLoop::Impl::~Impl() {
  if (backend >= 0) ::close(backend);
  if (wake >= 0) ::close(wake);
}

// Level-triggered on both: the reactor's set stays readable while it holds events
// the reactor has not collected, the eventfd until a pass reads it.
int EventLoop::Impl::ForeignDescriptor() {
  std::lock_guard<std::mutex> lock(foreign_mutex);
  if (backend >= 0) return backend;
  const int set = ::epoll_create1(EPOLL_CLOEXEC);
  if (set < 0) throw std::system_error(errno, std::system_category(), "epoll_create1");
  const int event_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event_fd < 0) {
    const int error = errno;
    ::close(set);
    throw std::system_error(error, std::system_category(), "eventfd");
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = ReactorDescriptor(io);
  bool added = ::epoll_ctl(set, EPOLL_CTL_ADD, event.data.fd, &event) == 0;
  event.data.fd = event_fd;
  added = added && ::epoll_ctl(set, EPOLL_CTL_ADD, event_fd, &event) == 0;
  if (!added) {
    const int error = errno;
    ::close(set);
    ::close(event_fd);
    throw std::system_error(error, std::system_category(), "epoll_ctl");
  }
  backend = set;
  wake.store(event_fd, std::memory_order_release);
  return backend;
}

bool EventLoop::Impl::ReadyNow() {
  return !own_work.empty() || HostWorkWaiting() || HandlersQueued(io);
}

int EventLoop::Impl::ForeignTimeout() {
  WatchDeferred();
  if (ReadyNow()) return 0;
  const long usec = MicrosecondsToNextTimer(io);
  if (usec < 0) return -1;
  constexpr long kLongest = std::numeric_limits<int>::max();
  return static_cast<int>(std::min((usec + 999) / 1000, kLongest));
}

// Before the pass runs anything, so a post that comes during it signals again.
void EventLoop::Impl::ClearWake() {
  const int fd = wake.load(std::memory_order_acquire);
  if (fd < 0 || !wake_signalled.exchange(false)) return;
  uint64_t count;
  [[maybe_unused]] ssize_t got = ::read(fd, &count, sizeof count);
}

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() { impl_->guard.reset(); }

// Run has no condition to test between one socket's events and the next, so a turn
// tells every event the system reported at once, as a Yield's does: telling them one
// per turn costs a serving loop a look at the reactor per connection.
void EventLoop::Run() {
  Impl::RunScope scope(*impl_, Impl::kNoLimit, true);
  while (!impl_->stop_requested.load()) impl_->Step();
  impl_->stop_requested.store(false);
}

void EventLoop::Stop() {
  impl_->stop_requested.store(true);
  asio::post(impl_->io, [] {});  // wakes a Run() blocked in run_one()
}

void EventLoop::Post(std::function<void()> work) { impl_->Post(std::move(work)); }

// The loop's own work queued when it began runs first. Then the first pass runs what
// was queued with Asio; on its way the loop looks at the system once, and what the
// system reported ready is queued behind that pass's marker: the second pass runs it.
// Host work posted after the Yield began waits in both.
void EventLoop::Yield() {
  impl_->ClearWake();
  Impl::RunScope scope(*impl_, impl_->LastPosted(), true);
  for (size_t ready = impl_->own_work.size(); ready > 0 && impl_->RunLaterOne(); --ready) {
  }
  impl_->RunPass();
  impl_->RunPass();
  impl_->WatchDeferred();  // the host's loop blocks next
}

void EventLoop::WaitUntil(const std::function<bool()>& condition) {
  Impl::RunScope scope(*impl_, Impl::kNoLimit, false);
  impl_->RunQueuedOnce();
  while (!condition()) impl_->Step();
}

bool EventLoop::WaitUntil(const std::function<bool()>& condition, const Lifetime& owner,
                          std::initializer_list<WaitKey> waits_for) {
  Impl::RunScope scope(*impl_, Impl::kNoLimit, false, waits_for);
  LifetimeWatch alive(owner);
  // What the layer above held for the keys before this wait began is due now.
  if (impl_->layer_holds && impl_->PastLimit() && waits_for.size() > 0) {
    impl_->layer->WaitNamed(waits_for);
  }
  // One step without blocking (the loop's own queued work, without a system call), so
  // a condition that already holds ends the wait at once; then one handler at a time,
  // blocking only while none is ready. Completions of work this handler started (a
  // write that finished at once, a post) wait in the loop's queues, where the steps
  // find them: the loop's own, and Asio's, which runs with its default concurrency
  // hint so that nothing waits in a queue of the handler's own.
  impl_->RunQueuedOnce();
  for (;;) {
    if (!alive) return false;
    if (condition()) return true;
    impl_->Step();
  }
}

int EventLoop::BackendFd() { return impl_->ForeignDescriptor(); }

int EventLoop::NextTimeoutMs() { return impl_->ForeignTimeout(); }

std::function<void()> EventLoop::SetHostWait(std::function<void()> wait) {
  AssertOnLoopThread();
  std::swap(impl_->host_wait, wait);
  return wait;
}

int EventLoop::Nesting() const { return impl_->nesting; }

void EventLoop::SetTimeScale(double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return;
  impl_->time_scale = scale;
}

double EventLoop::TimeScale() const { return impl_->time_scale; }

std::chrono::nanoseconds EventLoop::Scaled(std::chrono::milliseconds nominal) const {
  double ns = static_cast<double>(nominal.count()) * 1e6 * impl_->time_scale;
  constexpr double kLongest = 1e18;  // about 31 years: far beyond any interval
  return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(std::min(ns, kLongest))));
}

void EventLoop::AssertOnLoopThread() const {
  assert(std::this_thread::get_id() == impl_->owner && "control used off the loop's thread");
}

}  // namespace zorvanetic::platform
