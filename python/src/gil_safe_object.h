#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace zorvanetic::python {

namespace py = pybind11;

// A reference to a Python object that may be copied or dropped by library code
// that runs without the interpreter lock (the loop runs unlocked; see RunUnlocked).
// Creating one from a py::object and reading it need the lock, as usual.
class GilSafeObject {
 public:
  GilSafeObject() = default;
  explicit GilSafeObject(py::object object) : object_(object.release().ptr()) {}
  GilSafeObject(const GilSafeObject& other) : object_(other.object_) {
    if (object_ == nullptr) return;
    py::gil_scoped_acquire gil;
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
    py::gil_scoped_acquire gil;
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
