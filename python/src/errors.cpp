/*
 * Carries failures both ways between the C++ library and Python. Going out, a guard on the binding
 * records a source, a setter may record a member, and the exception translator turns both, with
 * the library error's number, into a Python exception of the matching class. Coming in, an
 * exception from a Python handler is shown to the hook and rethrown as a C++ one, while interrupts
 * are set aside per thread until control is back in Python. BindErrors must run first, since it
 * fills in the classes that the other functions look up in the shared state.
 */
#include "errors.h"

#include <pybind11/eval.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "bindings.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic::python {

namespace {

// The Python text below repeats this name as the default of its source parameters, so a change
// here has to be made there too.
constexpr const char* kDefaultSource = "Zorvanetic";

// Defined in Python so that it is an ordinary exception class with attributes.
constexpr const char* kErrorClass = R"py(
class Error(Exception):
    """A failure reported by the library: its error number, description and source,
    and the property whose setter failed (`member`, else None). Errors of the numbers
    that match one of Python's own are raised as the subclasses below, which derive
    from that built-in exception too."""

    def __init__(self, number, description, source="Zorvanetic", member=None):
        Exception.__init__(self, number, description, source)
        self.number = number
        self.description = description
        self.source = source
        self.member = member

    def __str__(self):
        text = f"{self.source}: error {self.number}: {self.description}"
        return text if self.member is None else f"{text} (setting {self.member})"

    def __reduce__(self):
        return (type(self), (self.number, self.description, self.source, self.member))


class InvalidArgumentError(Error, ValueError):
    """Error 5: invalid procedure call or argument."""


class NumberOverflowError(Error, OverflowError):
    """Error 6: a number outside the range the member takes."""


class OutOfMemoryError(Error, MemoryError):
    """Error 7: out of memory."""


class SubscriptOutOfRangeError(Error, IndexError):
    """Error 9: subscript out of range (a parameter list of the wrong shape, say)."""


class TypeMismatchError(Error, TypeError):
    """Error 13: a value of the wrong type."""


class DuplicateKeyError(Error, KeyError):
    """Error 457: the key is filed already."""


class SocketError(Error, OSError):
    """Errors 40001 to 40022: the socket layer's failures (address in use, refused...,
    TLS settings that cannot be used)."""

    def __init__(self, number, description, source="Zorvanetic", member=None):
        Error.__init__(self, number, description, source, member)


class MessageTooLargeError(Error, ValueError):
    """Error 40050: a message larger than MaxMessageBytes."""


_BY_NUMBER = {5: InvalidArgumentError, 6: NumberOverflowError, 7: OutOfMemoryError,
              9: SubscriptOutOfRangeError, 13: TypeMismatchError, 457: DuplicateKeyError,
              40050: MessageTooLargeError}
_BY_NUMBER.update((n, SocketError) for n in range(40001, 40023))


def error_class(number):
    return _BY_NUMBER.get(number, Error)
)py";

// Each name must be defined by the Python text above: BindErrors looks them up one by one, and a
// missing one raises KeyError while the module is being set up.
constexpr const char* kErrorClassNames[] = {"Error",
                                            "InvalidArgumentError",
                                            "NumberOverflowError",
                                            "OutOfMemoryError",
                                            "SubscriptOutOfRangeError",
                                            "TypeMismatchError",
                                            "DuplicateKeyError",
                                            "SocketError",
                                            "MessageTooLargeError"};

// Module state; touched only with the interpreter lock held, kept until exit.
struct ErrorState {
  py::object error_class;
  py::object class_of_number;  // error_class(number): the subclass for that number
  const char* source = kDefaultSource;
  // Null unless a setter has just failed; SetLibraryError takes it and puts null back.
  const char* member = nullptr;
  // Per thread: an interrupt belongs to the thread whose loop call it ends.
  std::map<std::thread::id, py::error_already_set> pending_interrupts;
};

ErrorState& State() {
  // Allocated and never deleted, because a static destructor could release these Python objects
  // after the interpreter has shut down.
  static auto* state = new ErrorState();
  return *state;
}

// Joins what traceback.format_exception_only returns and strips the final newline, so
// ["ValueError: boom\n"] gives "ValueError: boom". A SyntaxError yields several lines, and those
// stay separate lines in the result.
std::string OneLineForm(py::error_already_set& error) {
  py::object lines =
      py::module_::import("traceback").attr("format_exception_only")(error.type(), error.value());
  std::string text = py::str("").attr("join")(lines).attr("strip")().cast<std::string>();
  return text.empty() ? std::string(error.what()) : text;
}

// zorvanetic.handler_exception_hook(HandlerExceptionArgs(type, value, traceback,
// handler)); a hook that fails is reported as unraisable, as threading does.
void ReportToHook(py::error_already_set& error, py::handle handler) {
  // Declared outside the try so that the catch can name the hook that failed. It is still null if
  // the import or the lookup failed, and then the hook's dotted name is reported instead.
  py::object hook;
  try {
    py::module_ package = py::module_::import("zorvanetic");
    hook = package.attr("handler_exception_hook");
    py::object args = package.attr("HandlerExceptionArgs")(
        error.type(), error.value(), error.trace(),
        handler ? py::reinterpret_borrow<py::object>(handler) : py::none());
    // Setting the hook to None turns the reporting off; the exception still goes on to the
    // library.
    if (!hook.is_none()) hook(args);
  } catch (py::error_already_set& failure) {
    failure.discard_as_unraisable(hook ? hook : py::str("zorvanetic.handler_exception_hook"));
  }
}

}  // namespace

void SetErrorSource(const char* source) {
  State().source = source != nullptr ? source : kDefaultSource;
}

void SetErrorMember(const char* member) { State().member = member; }

void SetLibraryError(int number, const std::string& description, const std::string& source) {
  // Taken and cleared before any Python code runs, so one setter's name can't turn up in a later,
  // unrelated error.
  const char* member = std::exchange(State().member, nullptr);
  // Number 13 gives TypeMismatchError, which a script can also catch as TypeError; a number
  // without an entry, such as 11, gives plain Error.
  py::object type = State().class_of_number(number);
  py::object instance = type(number, description, source,
                             member != nullptr ? py::object(py::str(member)) : py::none());
  PyErr_SetObject(type.ptr(), instance.ptr());
}

void ThrowLibraryError(int number, const std::string& description, const std::string& source) {
  SetLibraryError(number, description, source);
  // The constructor takes over the exception just set as Python's current one, so SetLibraryError
  // has to come first.
  throw py::error_already_set();
}

void RethrowForLibrary(py::error_already_set& error, py::handle handler) {
  // Picks out exceptions that derive from BaseException but not from Exception, which takes in
  // GeneratorExit as well as the two usual interrupts. The caller gets a normal return here and
  // must not take that as success of the handler.
  if (error.matches(PyExc_BaseException) && !error.matches(PyExc_Exception)) {
    KeepPendingInterrupt(error);
    return;
  }
  ReportToHook(error, handler);
  if (error.matches(State().error_class)) {
    py::object value = error.value();
    int number = 0;
    std::string description;
    try {
      // A script can assign anything to these attributes. If number doesn't convert to int, the
      // cast throws, and the error goes on as text like a foreign exception.
      number = value.attr("number").cast<int>();
      description = py::str(value.attr("description")).cast<std::string>();
    } catch (const std::exception&) {
      throw std::runtime_error(OneLineForm(error));
    }
    // Only number and description travel on; the Python object's source and member are dropped,
    // and the binding that the error finally leaves supplies its own source.
    throw Error(number, description);
  }
  throw std::runtime_error(OneLineForm(error));
}

void KeepPendingInterrupt(py::error_already_set error) {
  // try_emplace leaves an existing entry alone, so a second interrupt on the same thread is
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
  // Moved out and erased before the throw, so that each interrupt is raised once and the thread
  // can keep a new one afterwards.
  py::error_already_set error = std::move(it->second);
  pending.erase(it);
  throw error;
}

void BindErrors(py::module_& module) {
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  // Becomes the classes' __module__, which tracebacks print and pickle uses to find the class
  // again.
  scope["__name__"] = "zorvanetic";
  py::exec(kErrorClass, scope);
  State().error_class = scope["Error"];
  // The function keeps the scope alive as its globals, so its number table outlives this call.
  State().class_of_number = scope["error_class"];
  for (const char* name : kErrorClassNames) module.attr(name) = scope[name];

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const Error& e) {
      // Read before the reset. Going back to the default keeps this source from being reported for
      // a later error that no guard has labelled. An exception of another type leaves this lambda
      // and goes to pybind11's other translators.
      const char* source = State().source;
      State().source = kDefaultSource;
      SetLibraryError(e.Number(), e.Description(), source);
    }
  });
}

}  // namespace zorvanetic::python
