// zorvanetic.set_message_box_handler: the library's message boxes shown by a
// Python callable fn(title, text).
#include "zorvanetic/platform/message_box.h"

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "bindings.h"
#include "errors.h"
#include "gil_safe_object.h"

namespace zorvanetic::python {

namespace {

// The Python handler, or None for the default. Read and written with the lock held;
// the library's own handler, installed once at import, reads it on every box.
py::object& PythonHandler() {
  static auto* handler = new py::object(py::none());
  return *handler;
}

// The default, as the library's: "title: text" as one line on standard error (here
// Python's sys.stderr, so that it goes where the script's other output goes).
void WriteToStandardError(std::string_view text, std::string_view title) {
  std::string line;
  line.append(title).append(": ").append(text).push_back('\n');
  py::module_::import("sys").attr("stderr").attr("write")(line);
}

// Shows one box. A failing handler cannot fail the library step that showed the
// box: its exception goes to sys.unraisablehook (an interrupt is kept for later).
void ShowBox(std::string_view text, std::string_view title) {
  if (!Py_IsInitialized()) return;
  Gil gil;
  py::object handler = PythonHandler();
  try {
    if (handler.is_none()) {
      WriteToStandardError(text, title);
    } else {
      handler(py::str(title.data(), title.size()), py::str(text.data(), text.size()));
    }
  } catch (py::error_already_set& error) {
    if (error.matches(PyExc_BaseException) && !error.matches(PyExc_Exception)) {
      KeepPendingInterrupt(std::move(error));
      return;
    }
    error.discard_as_unraisable(handler.is_none() ? py::str("message box") : handler);
  }
}

}  // namespace

void BindMessageBox(py::module_& module) {
  platform::SetMessageBoxHandler(&ShowBox);
  module.def(
      "set_message_box_handler",
      [](py::object handler) {
        if (!handler.is_none() && !PyCallable_Check(handler.ptr())) {
          throw py::type_error("the message box handler must be callable or None");
        }
        return std::exchange(PythonHandler(), std::move(handler));
      },
      py::arg("handler"),
      "Shows the library's message boxes through handler(title, text); None restores the "
      "default (one line \"title: text\" on standard error). Returns the previous handler.");
  // Dropped while the interpreter still runs, so nothing is released after it.
  py::module_::import("atexit").attr("register")(
      py::cpp_function([] { PythonHandler() = py::none(); }));
}

}  // namespace zorvanetic::python
