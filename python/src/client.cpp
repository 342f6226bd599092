// zorvanetic.RpcClientSU: the client control.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "bindings.h"
#include "errors.h"
#include "gc_support.h"
#include "member_helpers.h"
#include "python_control.h"
#include "zorvanetic/client/rpc_client_su.h"

namespace zorvanetic::python {

namespace {

// A named array with static storage, because a template argument such as ErrorSource<kSource>
// cannot be a string literal.
constexpr char kSource[] = "Zorvanetic.RpcClientSU";
using Guard = py::call_guard<ErrorSource<kSource>>;

// Adds to the native control the one call that has to cooperate with the Python interpreter while
// it waits; construction is inherited unchanged from PythonControl.
class PyRpcClientSU : public PythonControl<RpcClientSU> {
 public:
  using PythonControl::PythonControl;

  // The arguments are already C++ values here, so the first lambda handles no Python objects. None
  // arrives as nullopt: CallFunction("Sum") passes function "Sum" and leaves application and
  // no_wait empty. Capturing by reference relies on RunUnlocked finishing the call before it
  // returns, since the parameters end with this frame.
  bool Call(std::optional<std::string> function, std::optional<std::string> application,
            std::optional<bool> no_wait) {
    // Ctrl-C ends the call at its next tick, as a time-out.
    return py_loop().RunUnlocked([&] { return CallFunction(function, application, no_wait); },
                                 [this] { SetAnswerTimeOut(0); });
  }
};

}  // namespace

// Getters are bound directly, while setters and CallFunction run under Guard, so kSource is in
// force as the error source when one of them throws. A new setter should be wrapped the same way,
// with Int32Setter for int32_t values as its neighbours do.
void BindClient(py::module_& module) {
  using C = PyRpcClientSU;
  py::class_<C, ControlHolder<C>> cls(
      module, "RpcClientSU", CycleCollected<C>(),
      "The client control: set the server, application, function, time-out and "
      "parameters, then CallFunction.");
  // In keep_alive<1, 2>, 1 is the control being constructed and 2 is the loop argument, so Python
  // cannot free the loop while the control exists. Without it, a script that drops its own loop
  // reference could leave the control with a dangling one.
  cls.def(MakeControl<C>(), py::arg("loop"), py::keep_alive<1, 2>())
      .def_property_readonly("ClientAddress", &C::ClientAddress)
      .def_property_readonly("ClientPort", &C::ClientPort)
      .def_property_readonly("ClientHostName", &C::ClientHostName)
      .def_property("ServerAddress", &C::ServerAddress, Guarded<Guard, C>(&C::SetServerAddress))
      .def_property("ServerListeningPort", &C::ServerListeningPort,
                    Int32Setter<Guard, C>(&C::SetServerListeningPort))
      .def_property_readonly("ServerPort", &C::ServerPort)
      .def_property_readonly("ServerHostName", &C::ServerHostName)
      .def_property("ServerApplicationName", &C::ServerApplicationName,
                    Guarded<Guard, C>(&C::SetServerApplicationName))
      .def_property("ClientApplicationName", &C::ClientApplicationName,
                    Guarded<Guard, C>(&C::SetClientApplicationName))
      .def_property("ServerFunctionName", &C::ServerFunctionName,
                    Guarded<Guard, C>(&C::SetServerFunctionName))
      .def_property_readonly("FunctionReturnMessage", &C::FunctionReturnMessage)
      .def_property_readonly("ReceivedStream", &C::ReceivedStream)
      .def_property_readonly("SentStream", &C::SentStream,
                             "The text of the last request, as it went on the wire.")
      .def_property_readonly("ReceivedVersion", &C::ReceivedVersion)
      .def_property("AnswerTimeOut", &C::AnswerTimeOut, Int32Setter<Guard, C>(&C::SetAnswerTimeOut),
                    "The time-out in one-second ticks, counted down during a call.")
      .def_property_readonly("CallPhase", &C::CallPhase,
                             "The step of the call in progress, as the time-out text names it.")
      .def_property("WireEncoding", &C::GetWireEncoding, Guarded<Guard, C>(&C::SetWireEncoding))
      .def_property("MaxMessageBytes", &C::MaxMessageBytes,
                    Guarded<Guard, C>(&C::SetMaxMessageBytes))
      .def("CallFunction", &C::Call, py::arg("ServerFunctionName") = py::none(),
           py::arg("ServerApplicationName") = py::none(), py::arg("noWait") = py::none(), Guard(),
           "Makes one call; an omitted name leaves its property as it is. Waits for the answer "
           "unless noWait, running the loop meanwhile. True unless the call timed out or "
           "failed (FunctionReturnMessage then says why).");
  // The explicit C& return type matters: with plain deduction the lambda would return by value,
  // and the parameter members would need a copy of the control instead of reaching this one.
  DefineParameterMembers<Guard>(cls, [](C& c) -> C& { return c; });
  // Returning auto& hands over the control's own event member, so handlers attach to the object
  // that raises it.
  DefineEvent<C>(
      cls, "FunctionReturned", [](C & c) -> auto& { return c.FunctionReturned; },
      "Raised once an answer has been parsed: handler().");
  DefineEvent<C>(
      cls, "TimeOut", [](C & c) -> auto& { return c.TimeOut; },
      "Raised when the call's time ran out: handler().");
}

}  // namespace zorvanetic::python
