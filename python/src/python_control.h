#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

#include "event_loop.h"
#include "events.h"

namespace zorvanetic::python {

// A control as Python holds it: with its loop, the Python handlers of its
// events (which the cycle collector sees), and destroyed on its loop's thread.
template <typename Control>
class PythonControl : public Control {
 public:
  template <typename... Args>
  explicit PythonControl(PyEventLoop& loop, Args&&... args)
      : Control(loop, std::forward<Args>(args)...), loop_(loop) {}

  PyEventLoop& py_loop() const { return loop_; }

  int Traverse(visitproc visit, void* arg) const { return handlers.Traverse(visit, arg); }
  void ClearReferences() { handlers.ClearReferences(); }

  HandlerSet handlers;

 private:
  PyEventLoop& loop_;
};

// repr(control): `describe(control)` on its loop's thread, elsewhere only its class
// (the control is not touched off its thread).
template <typename C, typename Class, typename Describe>
void DefineRepr(Class& cls, const char* class_name, Describe describe) {
  cls.def("__repr__", [class_name, describe](const C& control) {
    std::string text = std::string("<zorvanetic.") + class_name;
    text += control.py_loop().OnThread() ? " " + describe(control) : " (of another thread)";
    return text + ">";
  });
}

template <typename C>
using ControlHolder = std::unique_ptr<C, DestroyOnLoopThread<C>>;

// The constructor of a bound control: made on its loop's thread only.
template <typename C, typename... Args>
auto MakeControl(const char* class_name) {
  return py::init([class_name](PyEventLoop& loop, Args... args) {
    loop.CheckThread(class_name);
    return new C(loop, args...);
  });
}

}  // namespace zorvanetic::python
