#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

#include "event_loop.h"
#include "events.h"
#include "values.h"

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

  // WireEncoding, with the strict Windows-1252 setting kept here: the control sends
  // Windows-1252, and the texts set while it holds are checked (CheckText).
  platform::WireEncoding PyWireEncoding() const {
    return strict_1252_ ? kWindows1252Strict : this->GetWireEncoding();
  }
  void SetPyWireEncoding(platform::WireEncoding encoding) {
    strict_1252_ = encoding == kWindows1252Strict;
    this->SetWireEncoding(strict_1252_ ? platform::WireEncoding::kWindows1252 : encoding);
  }
  void CheckText(py::handle text, const char* member) const {
    if (strict_1252_) CheckWindows1252(text, member);
  }
  // Every cell of a parameter list (rows of str or other values).
  void CheckRows(py::handle rows, const char* member) const {
    if (!strict_1252_ || !(py::isinstance<py::list>(rows) || py::isinstance<py::tuple>(rows)))
      return;
    for (py::handle row : rows) {
      if (py::isinstance<py::str>(row)) {
        CheckWindows1252(row, member);
      } else if (py::isinstance<py::list>(row) || py::isinstance<py::tuple>(row)) {
        for (py::handle cell : row) CheckWindows1252(cell, member);
      }
    }
  }

  // After close(), every member but close() raises ValueError.
  bool Closed() const { return closed_; }
  void CheckOpen(const char* member) const {
    if (closed_) throw py::value_error(std::string(member) + ": the control is closed");
  }
  // Marks the control closed and disconnects its handlers; the caller ends the rest.
  void MarkClosed() {
    closed_ = true;
    handlers.DisconnectAll();
  }

  int Traverse(visitproc visit, void* arg) const { return handlers.Traverse(visit, arg); }
  void ClearReferences() { handlers.ClearReferences(); }

  HandlerSet handlers;

 private:
  PyEventLoop& loop_;
  bool closed_ = false;
  bool strict_1252_ = false;
};

// close(), and `with control:` closing it at the end of the block. `close(control)`
// ends what the control has going; close() again does nothing.
template <typename C, typename Class, typename Close>
void DefineClose(Class& cls, const char* class_name, Close close, const char* doc) {
  cls.def(
         "close",
         [class_name, close](C& control) {
           control.py_loop().CheckThread((std::string(class_name) + ".close").c_str());
           if (control.Closed()) return;
           close(control);
           control.MarkClosed();
         },
         doc)
      .def("__enter__",
           [class_name](py::object self) {
             C& control = self.cast<C&>();
             control.py_loop().CheckThread((std::string(class_name) + ".__enter__").c_str());
             control.CheckOpen(class_name);
             return self;
           })
      .def("__exit__", [](py::object self, py::args) { self.attr("close")(); });
}

// repr(control): `describe(control)` on its loop's thread, elsewhere only its class
// (the control is not touched off its thread).
template <typename C, typename Class, typename Describe>
void DefineRepr(Class& cls, const char* class_name, Describe describe) {
  cls.def("__repr__", [class_name, describe](const C& control) {
    std::string text = std::string("<zorvanetic.") + class_name;
    if (!control.py_loop().OnThread()) {
      text += " (of another thread)";
    } else {
      text += " " + describe(control) + (control.Closed() ? ", closed" : "");
    }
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
