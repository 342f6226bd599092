// zorvanetic.RpcServerMU: the server control and its per-connection members.
#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"
#include "errors.h"
#include "gc_support.h"
#include "member_helpers.h"
#include "python_control.h"
#include "values.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::python {

namespace {

// Gives Guard the class name for errors raised by the guarded members below. It has to be an array
// with static storage to serve as a template argument.
constexpr char kSource[] = "Zorvanetic.RpcServerMU";
using Guard = py::call_guard<ErrorSource<kSource>>;

using S = PythonControl<RpcServerMU>;

// A per-connection reader: Index first, as a checked 16-bit number.
template <typename Result>
auto Reader(Result (RpcServerMU::*read)(int16_t)) {
  // The index arrives as a raw handle, so the range check is made by ToInt16 inside the call guard
  // and not by pybind11 while it matches arguments.
  return [read](S& s, py::handle index) { return (s.*read)(ToInt16(index)); };
}

// A per-connection writer of a text.
auto Writer(void (RpcServerMU::*write)(int16_t, std::string)) {
  // The text is taken by value and moved on, which avoids a second copy of a long message.
  return [write](S& s, py::handle index, std::string text) {
    (s.*write)(ToInt16(index), std::move(text));
  };
}

}  // namespace

void BindServer(py::module_& module) {
  // The holder destroys the control on its loop's thread, and CycleCollected lets the collector
  // see the Python handlers that the control keeps.
  py::class_<S, ControlHolder<S>> cls(
      module, "RpcServerMU", CycleCollected<S>(),
      "The server control: listens on ServerListeningPort after WaitRequest and "
      "raises FunctionRequested(request_id) for every complete request; the "
      "host answers with ReturnFunction(request_id).");
  // Shared by the per-connection members, so callers can write Index= for any of them that lists
  // it.
  const auto index = py::arg("Index");
  // The control stores its loop as a plain C++ reference, so keep_alive<1, 2> ties the loop
  // (argument 2) to the new control (1); otherwise Python could free the loop first. MakeControl
  // also refuses construction off the loop's thread.
  cls.def(MakeControl<S, int32_t>(), py::arg("loop"),
          py::arg("slot_ceiling") = RpcServerMU::kMaxSlots, py::keep_alive<1, 2>())
      .def_property("ServerListeningPort", &S::ServerListeningPort,
                    Int32Setter<Guard, S>(&S::SetServerListeningPort))
      .def("WaitRequest", &S::WaitRequest, Guard(), "Starts listening on ServerListeningPort.")
      .def("StopWaiting", &S::StopWaiting, Guard(),
           "Closes the listener; open connections are still served.")
      .def(
          "ReturnFunction", [](S& s, py::handle i) { s.ReturnFunction(ToInt16(i)); }, index,
          Guard(), "Sends the answer of connection Index and drops its record. Never fails.")
      .def("ServerAddress", Reader(&RpcServerMU::ServerAddress), index, Guard())
      .def("ClientAddress", Reader(&RpcServerMU::ClientAddress), index, Guard())
      .def("ClientPort", Reader(&RpcServerMU::ClientPort), index, Guard())
      .def("ClientHostName", Reader(&RpcServerMU::ClientHostName), index, Guard())
      .def("ServerApplicationName", Reader(&RpcServerMU::ServerApplicationName), index, Guard())
      .def("SetServerApplicationName", Writer(&RpcServerMU::SetServerApplicationName), index,
           py::arg("name"), Guard())
      .def("ClientApplicationName", Reader(&RpcServerMU::ClientApplicationName), index, Guard())
      .def("ServerFunctionName", Reader(&RpcServerMU::ServerFunctionName), index, Guard())
      .def("SetServerFunctionName", Writer(&RpcServerMU::SetServerFunctionName), index,
           py::arg("name"), Guard())
      .def("FunctionReturnMessage", Reader(&RpcServerMU::FunctionReturnMessage), index, Guard())
      .def("SetFunctionReturnMessage", Writer(&RpcServerMU::SetFunctionReturnMessage), index,
           py::arg("text"), Guard())
      .def("ReceivedStream", Reader(&RpcServerMU::ReceivedStream), index, Guard())
      .def(
          "ClearParameters", [](S& s, py::handle i) { s.ClearParameters(ToInt16(i)); }, index,
          Guard())
      .def(
          "SetParameterValue",
          [](S& s, py::handle i, const std::string& name, py::handle value) {
            // The value may be any Python object that ToVariant can convert, and both conversions
            // finish before the record is touched.
            s.SetParameterValue(ToInt16(i), name, ToVariant(value));
          },
          index, py::arg("ParamName"), py::arg("ParamValue"), Guard())
      .def(
          "GetParameterValue",
          [](S& s, py::handle i, const std::string& name) {
            return s.GetParameterValue(ToInt16(i), name);
          },
          index, py::arg("ParamName"), Guard())
      .def(
          "GetParametersList",
          [](S& s, py::handle i) {
            // The server fills a local array, which is then turned into Python lists. Changing the
            // returned lists therefore does not affect the connection until they are given to
            // SetParametersList.
            TextArray array;
            s.GetParametersList(ToInt16(i), array);
            return FromTextArray(array);
          },
          index, Guard(), "A copy of the request's parameter list: [[name, ...], [value, ...]].")
      .def(
          "SetParametersList",
          [](S& s, py::handle i, py::handle rows) {
            // Index and rows are converted before the call, so rows of a wrong shape that
            // ToTextArray rejects leave the current list unchanged.
            s.SetParametersList(ToInt16(i), ToTextArray(rows));
          },
          index, py::arg("ParametersList"), Guard())
      .def_property("WireEncoding", &S::GetWireEncoding, &S::SetWireEncoding)
      .def_property("MaxMessageBytes", &S::MaxMessageBytes, &S::SetMaxMessageBytes)
      .def_property("ReusePort", &S::ReusePort, &S::SetReusePort,
                    "Listen with SO_REUSEPORT, so that several servers share the port "
                    "(read by WaitRequest).")
      .def_property_readonly("SlotCeiling", &S::SlotCeiling)
      .def_property_readonly("BoundPort", &S::BoundPort,
                             "The port the listener is bound to (useful after port 0).")
      .def_property_readonly("OpenConnections", &S::OpenConnections);
  // The `auto&` return type hands DefineEvent the control's own event. A plain `auto` would ask
  // for a copy, and handlers connected to a copy would never hear the control raise it.
  DefineEvent<S>(
      cls, "FunctionRequested", [](S & s) -> auto& { return s.FunctionRequested; },
      "Raised for every complete request: handler(request_id).");
}

}  // namespace zorvanetic::python
