#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "errors.h"
#include "gil_safe_object.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"

namespace zorvanetic::python {

namespace py = pybind11;

// The loop a script creates. While a call runs it, a timer also looks for
// interrupts: Python runs its signal handlers only when the interpreter gets
// control, so a loop blocked in the kernel would keep Ctrl-C waiting forever, and
// a KeyboardInterrupt or SystemExit that a handler raised must end the call.
class PyEventLoop : public platform::EventLoop {
 public:
  PyEventLoop();
  ~PyEventLoop();

  // The loop's thread is the one that created it. Raises RuntimeError elsewhere,
  // naming `member` and both threads: the library's controls work on their loop's
  // thread only.
  void CheckThread(const char* member = "EventLoop") const;
  bool OnThread() const { return std::this_thread::get_id() == thread_; }

  // At interpreter exit, from any thread: stops run() and ends the waits in progress.
  void EndForExit();

  // Runs `destroy` now on the loop's thread; from another thread (the cycle
  // collector may run on any), the next time the loop runs, or when it is destroyed.
  void DestroyOnLoopThread(std::function<void()> destroy);

  // Runs `work` (which may run the loop) without the interpreter lock, so other
  // Python threads run meanwhile; Python handlers take the lock back while they
  // run. An interrupt (KeyboardInterrupt, SystemExit) that a handler raised, or a
  // signal whose handler raises (Ctrl-C, on the main thread), calls `on_interrupt`
  // to end the work early; the exception is raised once `work` has returned.
  template <typename Work>
  auto RunUnlocked(Work work, std::function<void()> on_interrupt) {
    CheckThread();
    WatchScope watch(*this, std::move(on_interrupt));
    auto finish = [] { RaisePendingInterrupt(); };
    if constexpr (std::is_void_v<decltype(work())>) {
      {
        Unlocked unlocked;
        work();
      }
      finish();
    } else {
      decltype(work()) result;
      {
        Unlocked unlocked;
        result = work();
      }
      finish();
      return result;
    }
  }

 private:
  class WatchScope {
   public:
    WatchScope(PyEventLoop& loop, std::function<void()> on_interrupt);
    ~WatchScope();

   private:
    PyEventLoop& loop_;
  };

  void CheckSignals();
  void DestroyHandedOver();

  const std::thread::id thread_ = std::this_thread::get_id();
  const unsigned long python_thread_;
  platform::Timer signal_timer_;
  std::mutex handed_over_mutex_;
  std::vector<std::function<void()>> handed_over_;        // destructions from other threads
  std::vector<std::function<void()>> interrupt_actions_;  // innermost last
};

// Every live loop, for the exit hook.
void RegisterLoop(PyEventLoop* loop);
void UnregisterLoop(PyEventLoop* loop);

// The holder deleter of the controls: each is destroyed on its loop's thread.
template <typename Control>
struct DestroyOnLoopThread {
  void operator()(Control* control) const {
    control->py_loop().DestroyOnLoopThread([control] { delete control; });
  }
};

}  // namespace zorvanetic::python
