#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <utility>

namespace zorvanetic::python {

namespace py = pybind11;

// Set by the module's exit hook, once the interpreter has begun to shut down. From
// then on a thread that does not hold the interpreter lock never takes it again:
// a daemon thread that did would be ended inside the library by the interpreter's
// finalisation (which aborts the process), so it waits, idle, for the process to end.
bool InterpreterExiting();
void MarkInterpreterExiting();
[[noreturn]] void ParkThread();

// Calls of Python code from the library in progress, on any thread, counted from the
// moment a thread asks for the lock: the exit hook lets them finish before the
// interpreter shuts down. EnterPythonCall() is false once the hook has begun (the
// thread must not take the lock then) unless the thread holds the lock already.
bool EnterPythonCall(bool holds_lock);
void LeavePythonCall();

// py::gil_scoped_acquire and py::gil_scoped_release, with the rule above.
class Gil {
 public:
  Gil() {
    if (!EnterPythonCall(PyGILState_Check() != 0)) ParkThread();
    gil_.emplace();
  }
  ~Gil() {
    gil_.reset();
    LeavePythonCall();
  }
  Gil(const Gil&) = delete;
  Gil& operator=(const Gil&) = delete;

 private:
  std::optional<py::gil_scoped_acquire> gil_;
};

class Unlocked {
 public:
  Unlocked() { released_.emplace(); }
  ~Unlocked() {
    if (!EnterPythonCall(false)) ParkThread();
    released_.reset();  // takes the lock back
    LeavePythonCall();
  }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  std::optional<py::gil_scoped_release> released_;
};

// A reference to a Python object that may be copied or dropped by library code
// that runs without the interpreter lock (the loop runs unlocked; see RunUnlocked).
// Creating one from a py::object and reading it need the lock, as usual.
class GilSafeObject {
 public:
  GilSafeObject() = default;
  explicit GilSafeObject(py::object object) : object_(object.release().ptr()) {}
  GilSafeObject(const GilSafeObject& other) : object_(other.object_) {
    if (object_ == nullptr) return;
    Gil gil;
    Py_INCREF(object_);
  }
  GilSafeObject(GilSafeObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GilSafeObject& operator=(GilSafeObject other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GilSafeObject() { Reset(); }

  void Reset() {
    PyObject* object = std::exchange(object_, nullptr);
    if (object == nullptr || !Py_IsInitialized()) return;  // after shutdown: let it go
    Gil gil;
    Py_DECREF(object);
  }

  // A new reference; the caller holds the lock.
  py::object Get() const { return py::reinterpret_borrow<py::object>(object_); }
  PyObject* Ptr() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

}  // namespace zorvanetic::python
