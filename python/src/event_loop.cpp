/*
 * Lets Python scripts run the platform event loop without blocking other Python threads or losing
 * Ctrl-C. Blocking calls go through RunUnlocked, which registers an action that ends the call,
 * releases the interpreter lock, runs the work and then raises a kept interrupt. While such a call
 * is active, a timer ticks on the loop and CheckSignals runs the registered actions once an
 * interrupt is found. Objects that other threads let go are queued under a mutex and destroyed on
 * the loop's thread, or with the loop itself. Apart from stop and post, the script-facing
 * operations that touch the loop belong to the thread that created it.
 */
#include "event_loop.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

#include "bindings.h"
#include "confined.h"
#include "gil_safe_object.h"

namespace zorvanetic::python {

namespace {

// The longest an interrupt normally goes unnoticed while the loop is idle, in milliseconds on the
// loop's clock.
constexpr int32_t kSignalCheckMs = 100;

// Calls a Python callable from library code, reporting its failure the library's way.
void CallFromLibrary(const GilSafeObject& callable) {
  // Posted work runs while the loop's caller has released the lock, so it is taken back here.
  // Being declared first, it is given back last, after the local reference to the callable has
  // been dropped.
  Gil gil;
  py::object function = callable.Get();
  try {
    function();
  } catch (py::error_already_set& error) {
    RethrowForLibrary(error, function);
  }
}

}  // namespace

PyEventLoop::PyEventLoop() : python_thread_(CurrentThreadIdent()), signal_timer_(*this) {
  signal_timer_.SetInterval(kSignalCheckMs);
  signal_timer_.Tick.Add([this] { CheckSignals(); });
  // Comes last so that the exit hook finds only loops that are fully built.
  RegisterLoop(this);
}

// Nothing runs the loop any more (a running loop holds its Python object), so
// what other threads handed over can go now, wherever this runs.
PyEventLoop::~PyEventLoop() {
  // Comes first so that the exit hook can't reach a loop that is already being taken apart.
  UnregisterLoop(this);
  DestroyHandedOver();
}

void PyEventLoop::CheckThread(const char* member) const {
  if (std::this_thread::get_id() != thread_) {
    // The test uses the C++ thread id; the Python ident is kept beside it for the error message.
    RaiseWrongThread(member, python_thread_, "its loop runs on");
  }
}

// The waits end at the interrupt check's next tick (CheckSignals).
void PyEventLoop::EndForExit() { Stop(); }

void PyEventLoop::DestroyOnLoopThread(std::function<void()> destroy) {
  if (std::this_thread::get_id() == thread_) return destroy();
  {
    std::lock_guard lock(handed_over_mutex_);
    handed_over_.push_back(std::move(destroy));
  }
  // Posted after the mutex is released. If two objects are handed over before the loop runs, the
  // first posted call destroys both and the second finds an empty list. If the loop never runs
  // again, its destructor empties the list.
  Post([this] { DestroyHandedOver(); });
}

void PyEventLoop::DestroyHandedOver() {
  std::vector<std::function<void()>> destructions;
  {
    std::lock_guard lock(handed_over_mutex_);
    // Swapped out so that the destructions run without the mutex: one of them may hand over
    // another object, and locking this mutex twice on one thread would deadlock.
    destructions.swap(handed_over_);
  }
  for (const auto& destroy : destructions) destroy();
}

// Scopes nest when a handler starts a wait of its own: run() adds one action and a wait_until()
// inside it a second. They must end in reverse order, because the destructor removes the last
// action.
PyEventLoop::WatchScope::WatchScope(PyEventLoop& loop, std::function<void()> on_interrupt)
    : loop_(loop) {
  loop_.interrupt_actions_.push_back(std::move(on_interrupt));
  loop_.signal_timer_.SetEnabled(true);
}

PyEventLoop::WatchScope::~WatchScope() {
  loop_.interrupt_actions_.pop_back();
  // With run() still active around a finished inner wait, one action is left and the timer keeps
  // ticking.
  if (loop_.interrupt_actions_.empty()) loop_.signal_timer_.SetEnabled(false);
}

// A signal whose Python handler raises, or an interrupt that a Python handler of an
// event raised and the library kept, ends the running work.
void PyEventLoop::CheckSignals() {
  // During interpreter exit the lock isn't requested, since a thread asking for it then may hang
  // or be ended; the actions run straight away so that the waits return.
  if (!InterpreterExiting()) {
    Gil gil;
    // Python runs signal handlers on the main thread only, so on another thread this finds nothing
    // and only an interrupt kept from a handler counts.
    if (PyErr_CheckSignals() != 0) KeepPendingInterrupt(py::error_already_set());
    if (!HasPendingInterrupt()) return;
  }
  // Every nested call is told to end, not just the innermost. The inner call raises the interrupt
  // inside the handler that started it, RethrowForLibrary keeps it again, and the outer call then
  // raises it in turn. The copy keeps the iteration valid if an action changes the list.
  std::vector<std::function<void()>> actions = interrupt_actions_;
  for (const auto& action : actions) {
    if (action) action();
  }
}

void BindEventLoop(py::module_& module) {
  py::class_<PyEventLoop>(module, "EventLoop",
                          "The loop on which sockets, timers, events and posted work run. "
                          "A blocking call runs it too, so run() is needed only to serve "
                          "or to wait for events.")
      .def(py::init<>())
      .def(
          "run",
          [](PyEventLoop& loop) {
            loop.CheckThread("EventLoop.run");
            loop.RunUnlocked([&] { loop.Run(); }, [&] { loop.Stop(); });
          },
          "Runs handlers until stop() (or Ctrl-C on the main thread).")
      .def("stop", &PyEventLoop::Stop,
           "Makes run() return once the running handler returns. May be called from any "
           "thread.")
      .def(
          "post",
          [](PyEventLoop& loop, py::function work) {
            loop.Post([work = GilSafeObject(std::move(work))] { CallFromLibrary(work); });
          },
          py::arg("work"), "Queues work() to run on the loop. May be called from any thread.")
      .def(
          "yield_",
          [](PyEventLoop& loop) {
            loop.CheckThread("EventLoop.yield_");
            // A pass never blocks, so it starts no interrupt check (whose timer would
            // wake a foreign loop that drives the loop by passes ten times a second);
            // a wait that a handler starts checks for itself.
            {
              Unlocked unlocked;
              loop.Yield();
            }
            // Needs the lock, hence the inner block above, which takes it back before this line.
            RaisePendingInterrupt();
          },
          "One pass: runs the handlers that are ready now (not those they post), without "
          "blocking, then returns.")
      .def(
          "backend_fd",
          [](PyEventLoop& loop) {
            loop.CheckThread("EventLoop.backend_fd");
            return loop.BackendFd();
          },
          "A descriptor that is readable whenever the loop has work, for a foreign loop to "
          "watch (never read it); see zorvanetic.aio.")
      .def(
          "next_timeout_ms",
          [](PyEventLoop& loop) {
            loop.CheckThread("EventLoop.next_timeout_ms");
            return loop.NextTimeoutMs();
          },
          "Milliseconds a foreign loop may sleep before the next yield_(): 0 when work is "
          "ready now, -1 when no timer is pending.")
      .def(
          "wait_until",
          [](PyEventLoop& loop, py::function condition, std::optional<double> timeout) {
            loop.CheckThread("EventLoop.wait_until");
            GilSafeObject test(std::move(condition));
            bool timed_out = false;
            platform::Timer deadline(loop);
            // Has to be ruled out before the clamp, which would pass NaN through, and converting
            // NaN to an integer is undefined.
            if (timeout && std::isnan(*timeout)) {
              throw py::value_error("wait_until: timeout is not a number");
            }
            if (timeout) {
              // Seconds to milliseconds within the timer's range: 0.25 gives 250, zero or a
              // negative timeout gives 1, and infinity gives INT32_MAX, about 24.8 days.
              const double ms = std::clamp(*timeout * 1000.0, 1.0, double{INT32_MAX});
              deadline.SetInterval(static_cast<int32_t>(ms));
              deadline.Tick.Add([&] {
                // Makes the repeating timer fire once.
                deadline.SetEnabled(false);
                timed_out = true;
              });
              deadline.SetEnabled(true);
            }
            bool stopped = false;  // by an exception of the condition, or Ctrl-C
            std::optional<py::error_already_set> failure;
            bool met = loop.RunUnlocked(
                [&] {
                  bool result = false;
                  loop.WaitUntil([&] {
                    // Comes before the lock and the condition, so after a timeout the condition
                    // isn't tried again and the call returns the last result, False.
                    if (stopped || timed_out) return true;
                    Gil gil;
                    try {
                      // Goes by Python truth, so a non-empty list ends the wait; a failing
                      // __bool__ is caught like a failing call.
                      result = py::bool_(test.Get()());
                    } catch (py::error_already_set& error) {
                      // Stored rather than thrown, so that no Python exception has to pass through
                      // the library's wait; it is raised below once the wait has ended.
                      failure = std::move(error);
                      stopped = true;
                    }
                    return result || stopped;
                  });
                  return result;
                },
                [&] { stopped = true; });
            // Reached only if RunUnlocked didn't raise a kept interrupt, so an interrupt takes
            // precedence over the condition's own failure.
            if (failure) throw std::move(*failure);
            return met;
          },
          py::arg("condition"), py::arg("timeout") = py::none(),
          "Runs the loop until condition() is true (True) or `timeout` seconds of the loop's "
          "clock (see time_scale) have passed (False). The condition is tested after every "
          "handler that runs.")
      .def("__repr__",
           [](const PyEventLoop& loop) {
             // No thread check here, so that printing a loop from another thread works.
             return std::string("<zorvanetic.EventLoop") +
                    (loop.OnThread() ? "" : " (of another thread)") + ">";
           })
      .def_property("time_scale",
                    Confine<PyEventLoop>("EventLoop.time_scale", &PyEventLoop::TimeScale),
                    Confine<PyEventLoop>("EventLoop.time_scale", &PyEventLoop::SetTimeScale),
                    "Test clock: every interval lasts time_scale times its length "
                    "(0.02 makes a one-second tick last 20 ms).");
}

}  // namespace zorvanetic::python
