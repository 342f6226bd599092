#pragma once

#include <pybind11/pybind11.h>

#include <exception>

namespace zorvanetic::python {

namespace py = pybind11;

// Names the class whose member raised a library error, as zorvanetic.Error's
// `source`. Used as py::call_guard<ErrorSource<kName>>() on a binding: when an
// exception leaves the call, the guard records its source for the translator.
// nullptr: the library's own name.
void SetErrorSource(const char* source);
// Names the property whose setter raised the library error being thrown, as
// zorvanetic.Error's `member` (a literal, or a name kept for the module's lifetime).
void SetErrorMember(const char* member);

template <const char* Source>
class ErrorSource {
 public:
  ErrorSource() : exceptions_(std::uncaught_exceptions()) {
    SetErrorSource(nullptr);
    SetErrorMember(nullptr);
  }
  ~ErrorSource() {
    if (std::uncaught_exceptions() > exceptions_) SetErrorSource(Source);
  }
  ErrorSource(const ErrorSource&) = delete;
  ErrorSource& operator=(const ErrorSource&) = delete;

 private:
  int exceptions_;
};

// Sets zorvanetic.Error(number, description, source) as Python's current exception.
void SetLibraryError(int number, const std::string& description, const std::string& source);
// The same, then throws it on to pybind11.
[[noreturn]] void ThrowLibraryError(int number, const std::string& description,
                                    const std::string& source);

// Turns an exception raised by Python code that the library called (an event
// handler, posted work) into the C++ exception the library reports: a
// zorvanetic.Error keeps its number and description, anything else becomes its
// one-line Python form ("ValueError: boom"). KeyboardInterrupt and SystemExit are
// not failures of the handler: they are kept and raised again once the library
// returns to Python (RaisePendingInterrupt), and nothing is thrown here.
// Call with the interpreter lock held.
// Before that, an exception other than those two goes to
// zorvanetic.handler_exception_hook(args) with `handler`, the callable that raised it.
void RethrowForLibrary(py::error_already_set& error, py::handle handler = py::handle());

// Keeps `error` (a KeyboardInterrupt, say) for RaisePendingInterrupt on this thread;
// the first one wins. These three are called with the lock held.
void KeepPendingInterrupt(py::error_already_set error);
// Raises this thread's kept interrupt, if any, back in Python's hands.
void RaisePendingInterrupt();
bool HasPendingInterrupt();

}  // namespace zorvanetic::python
