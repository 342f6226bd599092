// zorvanetic.RPCDataClass: the call record, with its parameter list and message operations.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "bindings.h"
#include "errors.h"
#include "member_helpers.h"
#include "values.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic::python {

namespace {

// An array with static storage rather than a pointer to a literal, because it is a template
// argument of ErrorSource and a string literal cannot be one.
constexpr char kSource[] = "Zorvanetic.RPCDataClass";
using Guard = py::call_guard<ErrorSource<kSource>>;

}  // namespace

// Object is named as the base class, so pybind11 must already know it when this runs. The
// shared_ptr holder lets Python and C++ share ownership of a record.
void BindRecord(py::module_& module) {
  py::class_<RPCDataClass, Object, std::shared_ptr<RPCDataClass>> cls(
      module, "RPCDataClass",
      "The call record: the data of one remote call, its parameter list, and the "
      "operations that compose an answer and parse a request.");
  // Properties without a setter raise AttributeError on assignment. The setters carry Guard, so a
  // library error raised by an assignment names this class.
  cls.def(py::init<>())
      .def_property_readonly("ServerAddress", &RPCDataClass::ServerAddress)
      .def_property("ServerListeningPort", &RPCDataClass::ServerListeningPort,
                    Int32Setter<Guard, RPCDataClass>(&RPCDataClass::SetServerListeningPort))
      .def_property_readonly("ClientAddress", &RPCDataClass::ClientAddress)
      .def_property_readonly("ClientPort", &RPCDataClass::ClientPort)
      .def_property_readonly("ClientHostName", &RPCDataClass::ClientHostName)
      .def_property("ServerApplicationName", &RPCDataClass::ServerApplicationName,
                    Guarded<Guard, RPCDataClass>(&RPCDataClass::SetServerApplicationName))
      .def_property_readonly("ClientApplicationName", &RPCDataClass::ClientApplicationName)
      .def_property("ServerFunctionName", &RPCDataClass::ServerFunctionName,
                    Guarded<Guard, RPCDataClass>(&RPCDataClass::SetServerFunctionName))
      .def_property("FunctionReturnMessage", &RPCDataClass::FunctionReturnMessage,
                    Guarded<Guard, RPCDataClass>(&RPCDataClass::SetFunctionReturnMessage))
      .def_property("ReceivedStream", &RPCDataClass::ReceivedStream,
                    Guarded<Guard, RPCDataClass>(&RPCDataClass::SetReceivedStream))
      .def_property("WKA", &RPCDataClass::WKA, Guarded<Guard, RPCDataClass>(&RPCDataClass::SetWKA))
      .def_property_readonly("ReceivedVersion", &RPCDataClass::ReceivedVersion)
      .def("ParseReceivedData", &RPCDataClass::ParseReceivedData, Guard(),
           "Parses ReceivedStream as a request; failures are shown in the message box.")
      .def(
          "PrepareMessage",
          [](const RPCDataClass& r, py::object local_port, py::object local_host_name) {
            // Both parameters are plain Python objects, so pybind11 accepts whatever is given and
            // ToVariant decides. The conversion runs inside Guard's scope, like the call itself.
            return r.PrepareMessage(ToVariant(local_port), ToVariant(local_host_name));
          },
          py::arg("LocalPort"), py::arg("LocalHostName"), Guard(),
          "The answer text, with LocalPort and LocalHostName as the server's port and name.")
      .def("ConvertVbCrLf", &RPCDataClass::ConvertVbCrLf, py::arg("TextToConvert"), Guard())
      .def("RevertVbCrLf", &RPCDataClass::RevertVbCrLf, py::arg("TextToRevert"), Guard());
  // The record carries its own parameter list, so the function returns its argument. The explicit
  // reference return type is essential: without it the lambda would return a copy, and
  // ClearParameters or SetParameterValue would change a temporary.
  DefineParameterMembers<Guard>(cls, [](RPCDataClass& r) -> RPCDataClass& { return r; });
}

}  // namespace zorvanetic::python
