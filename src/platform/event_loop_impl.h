#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/socket/connection_poller.h"
#include "zorvanetic/platform/event_loop.h"

namespace zorvanetic::platform {

// A layer above the loop that keeps work back while runs are nested past kMaxNesting
// (the sockets' events: socket/socket_loop.h). The loop knows only the keys waits
// name: it tells the layer when a wait nested past the limit names some, and, while
// the layer says it holds something, when a run ends at the limit or below it.
class NestingLayer {
 public:
  virtual ~NestingLayer() = default;
  virtual void WaitNamed(std::initializer_list<EventLoop::WaitKey> keys) = 0;
  virtual void Unwound() = 0;
};

// The loop's backend: one io_context kept alive by a work guard, so that a
// blocking run_one() inside a wait never finds the context out of work.
struct EventLoop::Impl {
  Impl() : guard(asio::make_work_guard(io)), owner(std::this_thread::get_id()) {}
  ~Impl();

  // The epoll set of the loop's sockets, made when the first one needs it.
  ConnectionPoller& Poller();

  static constexpr uint64_t kNoLimit = ~uint64_t{0};

  // One loop run on the stack: counts the nesting, keeps the keys its wait names
  // and sets the newest host work it may run (a Yield runs none posted after it began).
  class RunScope {
   public:
    RunScope(Impl& impl, uint64_t post_limit, bool yield,
             std::initializer_list<EventLoop::WaitKey> keys = {});
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

   private:
    Impl& impl_;
    size_t named_;
    uint64_t outer_limit_;
    bool outer_yield_;
  };

  // Host work, in the order posted: each asio handler posted with it runs the oldest
  // piece, unless that came after the running Yield began; it then waits a turn.
  void Post(std::function<void()> work);
  uint64_t LastPosted();
  void RunPosted();
  // Runs handlers until a marker posted now has run.
  void RunPass();

  // Work of the library's own that finishes an operation later (a connect's first
  // step, a write the kernel took, a read of what was reported): queued with the
  // loop, run by its own steps. Loop thread only.
  void RunLater(std::function<void()> work);
  // A wait's first step: one piece of the loop's own queued work (RunLater's, or host
  // work), without looking at the system; that is done when the wait must block.
  void RunQueuedOnce();
  // One step of a run: RunLater's work and Asio's handlers in turn; blocks until
  // something can run when nothing is queued.
  void Step();
  bool RunLaterOne();  // false when none is queued
  // Before the loop looks at the system: the sockets' descriptors not in the set
  // yet are added (ConnectionPoller::WatchLater).
  void WatchDeferred();
  // Instead of blocking in the reactor: waits on the one descriptor not in the set
  // yet, when a wait needs it, and the loop's own descriptors; false when it did not.
  bool BlockOnDeferred();
  // The run delivering an event now is nested past kMaxNesting.
  bool PastLimit() const { return nesting > kMaxNesting; }
  // A wait on the stack names `key`.
  bool Names(EventLoop::WaitKey key) const;

  asio::io_context io;  // default concurrency hint: completions go to the shared queue
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::atomic<bool> stop_requested{false};
  double time_scale = 1.0;
  std::thread::id owner;
  std::unique_ptr<ConnectionPoller> poller;  // goes before `io`

  struct PostedWork {
    uint64_t number;
    std::function<void()> work;
  };
  std::mutex posted_mutex;  // Post may be called from any thread
  std::deque<PostedWork> posted;
  uint64_t posted_count = 0;
  uint64_t post_limit = kNoLimit;  // the newest host work the running pass may run

  int nesting = 0;                        // loop runs on the stack
  bool yielding = false;                  // the innermost of them is a Yield
  std::vector<EventLoop::WaitKey> named;  // keys named by the waits on the stack
  uint64_t markers_posted = 0;            // the end marks of Yield passes, in order
  uint64_t markers_run = 0;
  std::unique_ptr<NestingLayer> layer;         // made by the layer itself, when first needed
  bool layer_holds = false;                    // the layer holds work until the stack unwinds
  std::deque<std::function<void()>> own_work;  // queued by RunLater, in order

  // A foreign loop's view (made by the first BackendFd): an epoll set of the
  // reactor's descriptor and `wake`, an eventfd that Post signals from any thread.
  int ForeignDescriptor();
  int ForeignTimeout();
  // True when a handler can run now without waiting for the system.
  bool ReadyNow();
  void ClearWake();
  std::mutex foreign_mutex;  // BackendFd may race with Post from another thread
  int backend = -1;
  std::atomic<int> wake{-1};
  std::atomic<bool> wake_signalled{false};
  std::function<void()> host_wait;
  bool asio_turn = false;  // the next step runs an Asio handler: own work cannot starve it

 private:
  bool HostWorkWaiting();
};

// The way of the platform layer's classes to a loop's backend.
struct EventLoopAccess {
  static EventLoop::Impl& Backend(EventLoop& loop) { return *loop.impl_; }
};

inline auto& LoopBackend(EventLoop& loop) { return EventLoopAccess::Backend(loop); }

}  // namespace zorvanetic::platform
