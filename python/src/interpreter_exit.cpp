// The module's exit hook: loops that still run (in daemon threads, most often) are
// stopped and their waits ended, Python code that the library is running is given a
// moment to return (then SystemExit), and from then on no thread of the library takes the
// interpreter lock again (see Gil), so finalisation never ends a thread inside the library.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "bindings.h"
#include "event_loop.h"
#include "gil_safe_object.h"

namespace zorvanetic::python {

namespace {

// Handlers still running after the first grace get SystemExit (as a signal handler's
// exception would reach them), then have the second to return.
constexpr auto kGraceForRunningHandlers = std::chrono::milliseconds(500);
constexpr auto kGraceAfterSystemExit = std::chrono::seconds(2);

struct ExitState {
  std::mutex mutex;
  std::condition_variable calls_done;
  std::multiset<unsigned long> calling_threads;  // one entry per call in progress
  bool exiting = false;
  std::thread::id exit_thread;  // the thread that ran the hook, and then finalises
  std::set<PyEventLoop*> loops;

  bool calls_done_now() const { return calling_threads.empty(); }
};

ExitState& State() {
  static auto* state = new ExitState();  // kept: daemon threads may use it to the end
  return *state;
}

std::atomic<bool> exiting{false};

void OnInterpreterExit() {
  ExitState& state = State();
  {
    std::lock_guard lock(state.mutex);
    state.exiting = true;
    state.exit_thread = std::this_thread::get_id();
    exiting.store(true);
    for (PyEventLoop* loop : state.loops) loop->EndForExit();
  }
  auto wait_for_calls = [&](auto grace) {
    py::gil_scoped_release unlocked;  // the handlers running elsewhere need the lock
    std::unique_lock lock(state.mutex);
    return state.calls_done.wait_for(lock, grace, [&] { return state.calls_done_now(); });
  };
  if (wait_for_calls(kGraceForRunningHandlers)) return;
  std::set<unsigned long> threads;
  {
    std::lock_guard lock(state.mutex);
    threads.insert(state.calling_threads.begin(), state.calling_threads.end());
  }
  for (unsigned long thread : threads) PyThreadState_SetAsyncExc(thread, PyExc_SystemExit);
  wait_for_calls(kGraceAfterSystemExit);
}

}  // namespace

bool InterpreterExiting() { return exiting.load(std::memory_order_relaxed); }

void MarkInterpreterExiting() { exiting.store(true); }

void ParkThread() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Once the runtime finalises, the thread that finalises is the only one that can hold the
// lock; the lock check is no help by then, since it answers yes on every thread once the
// interpreter's thread-state key is gone.
bool RuntimeFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

bool EnterPythonCall(bool holds_lock) {
  ExitState& state = State();
  std::lock_guard lock(state.mutex);
  if (holds_lock && state.exiting && std::this_thread::get_id() != state.exit_thread &&
      RuntimeFinalizing()) {
    holds_lock = false;
  }
  if (state.exiting && !holds_lock) return false;
  state.calling_threads.insert(PyThread_get_thread_ident());
  return true;
}

void LeavePythonCall() {
  ExitState& state = State();
  std::lock_guard lock(state.mutex);
  auto it = state.calling_threads.find(PyThread_get_thread_ident());
  if (it != state.calling_threads.end()) state.calling_threads.erase(it);
  if (state.calling_threads.empty()) state.calls_done.notify_all();
}

void RegisterLoop(PyEventLoop* loop) {
  std::lock_guard lock(State().mutex);
  State().loops.insert(loop);
}

void UnregisterLoop(PyEventLoop* loop) {
  std::lock_guard lock(State().mutex);
  State().loops.erase(loop);
}

void BindInterpreterExit(py::module_& /*module*/) {
  py::module_::import("atexit").attr("register")(py::cpp_function(&OnInterpreterExit));
}

}  // namespace zorvanetic::python
