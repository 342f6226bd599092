/*
 * Carries failures across the border between Python and the library in both directions. A library
 * Error that leaves a binding reaches the translator, which turns it into the Python class built
 * here and adds the source that an ErrorSource guard recorded while the stack unwound. A Python
 * exception raised inside a library callback goes the other way through RethrowForLibrary.
 * Interrupts take a third path: they wait in a per-thread map until control is back in Python and
 * RaisePendingInterrupt throws them.
 */
#include "errors.h"

#include <pybind11/eval.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "bindings.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic::python {

namespace {

constexpr const char* kDefaultSource = "Zorvanetic";

// Defined in Python so that it is an ordinary exception class with attributes.
constexpr const char* kErrorClass = R"(
class Error(Exception):
    """A failure reported by the library: its error number, description and source."""

    def __init__(self, number, description, source="Zorvanetic"):
        super().__init__(number, description, source)
        self.number = number
        self.description = description
        self.source = source

    def __str__(self):
        return f"{self.source}: error {self.number}: {self.description}"
)";

// Module state; touched only with the interpreter lock held, kept until exit.
struct ErrorState {
  py::object error_class;
  const char* source = kDefaultSource;
  // Per thread: an interrupt belongs to the thread whose loop call it ends.
  std::map<std::thread::id, py::error_already_set> pending_interrupts;
};

// Allocated once and not deleted, because a static destructor would drop the Python references
// after the interpreter may have shut down.
ErrorState& State() {
  static auto* state = new ErrorState();
  return *state;
}

// Joins the lines Python would print for the exception without its traceback, then strips the
// final newline: "ValueError: boom\n" becomes "ValueError: boom". The what() text stands in when
// nothing is left.
std::string OneLineForm(py::error_already_set& error) {
  py::object lines =
      py::module_::import("traceback").attr("format_exception_only")(error.type(), error.value());
  std::string text = py::str("").attr("join")(lines).attr("strip")().cast<std::string>();
  return text.empty() ? std::string(error.what()) : text;
}

}  // namespace

void SetErrorSource(const char* source) {
  State().source = source != nullptr ? source : kDefaultSource;
}

void SetLibraryError(int number, const std::string& description, const std::string& source) {
  py::object instance = State().error_class(number, description, source);
  PyErr_SetObject(State().error_class.ptr(), instance.ptr());
}

void ThrowLibraryError(int number, const std::string& description, const std::string& source) {
  SetLibraryError(number, description, source);
  throw py::error_already_set();
}

void RethrowForLibrary(py::error_already_set& error) {
  if (error.matches(PyExc_BaseException) && !error.matches(PyExc_Exception)) {
    KeepPendingInterrupt(error);
    return;
  }
  // The attributes are ordinary Python ones that a script can overwrite, so reading them may fail;
  // a number such as "abc" does not cast to int, and the whole exception is then reported as text.
  // The Python source is not carried over.
  if (error.matches(State().error_class)) {
    py::object value = error.value();
    int number = 0;
    std::string description;
    try {
      number = value.attr("number").cast<int>();
      description = py::str(value.attr("description")).cast<std::string>();
    } catch (const std::exception&) {
      throw std::runtime_error(OneLineForm(error));
    }
    throw Error(number, description);
  }
  throw std::runtime_error(OneLineForm(error));
}

void KeepPendingInterrupt(py::error_already_set error) {
  // try_emplace leaves an existing entry as it is, so a later interrupt on the same thread is
  // dropped.
  State().pending_interrupts.try_emplace(std::this_thread::get_id(), std::move(error));
}

bool HasPendingInterrupt() {
  return State().pending_interrupts.contains(std::this_thread::get_id());
}

void RaisePendingInterrupt() {
  auto& pending = State().pending_interrupts;
  auto it = pending.find(std::this_thread::get_id());
  if (it == pending.end()) return;
  // Moved out and erased before the throw, so that the interrupt is raised once and the next call
  // on this thread starts without it.
  py::error_already_set error = std::move(it->second);
  pending.erase(it);
  throw error;
}

void BindErrors(py::module_& module) {
  // A scope of its own keeps the class text out of other namespaces. Its __name__ becomes the
  // class's __module__, so tracebacks show zorvanetic.Error.
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  scope["__name__"] = "zorvanetic";
  py::exec(kErrorClass, scope);
  State().error_class = scope["Error"];
  module.attr("Error") = State().error_class;

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      // An exception other than Error escapes this lambda, which is how pybind11 knows to try the
      // next translator.
      if (thrown) std::rethrow_exception(thrown);
    } catch (const Error& e) {
      // The source is used up here, so an Error from a binding without a guard reports the default
      // name and not that of an earlier failure.
      const char* source = State().source;
      State().source = kDefaultSource;
      SetLibraryError(e.Number(), e.Description(), source);
    }
  });
}

}  // namespace zorvanetic::python
