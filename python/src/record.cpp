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

// A named array at namespace scope, because ErrorSource takes it as a template argument and a
// string literal cannot be one.
constexpr char kSource[] = "Zorvanetic.RPCDataClass";
using Guard = py::call_guard<ErrorSource<kSource>>;

}  // namespace

// Setters are passed as member function pointers, so Members converts the Python value itself and
// can name the property when the conversion fails; a lambda in the same place would skip that
// path.
void BindRecord(py::module_& module) {
  using R = RPCDataClass;
  // Object has to be bound before this runs, since pybind11 looks up the base when it creates the
  // class. The shared_ptr holder lets C++ and Python own one record together, and dynamic_attr
  // lets a script put attributes of its own on an instance.
  py::class_<R, Object, std::shared_ptr<R>> cls(
      module, "RPCDataClass", py::dynamic_attr(),
      "The call record: the data of one remote call, its parameter list, and the "
      "operations that compose an answer and parse a request.");
  // Defined on cls directly, so construction goes without the Confine wrapper and the Guard that
  // Members puts around the other members.
  cls.def(py::init<>());
  Members<Guard, decltype(cls)> members(cls, "RPCDataClass");
  members
      .readonly("ServerAddress", &R::ServerAddress,
                "The server's address, as the request named it.")
      .property("ServerListeningPort", &R::ServerListeningPort, &R::SetServerListeningPort,
                "The server's port.")
      .readonly("ClientAddress", &R::ClientAddress, "The client's address.")
      .readonly("ClientPort", &R::ClientPort, "The client's port.")
      .readonly("ClientHostName", &R::ClientHostName, "The host name the request named.")
      .property("ServerApplicationName", &R::ServerApplicationName, &R::SetServerApplicationName,
                "The application the request asked for.")
      .readonly("ClientApplicationName", &R::ClientApplicationName,
                "The application name the request named.")
      .property("ServerFunctionName", &R::ServerFunctionName, &R::SetServerFunctionName,
                "The function the request asked for.")
      .property("FunctionReturnMessage", &R::FunctionReturnMessage, &R::SetFunctionReturnMessage,
                "The answer's message.")
      .property("ReceivedStream", &R::ReceivedStream, &R::SetReceivedStream,
                "The text ParseReceivedData parses.")
      .property("WKA", &R::WKA, &R::SetWKA, "A free text for the host.")
      .readonly("ReceivedVersion", &R::ReceivedVersion, "The version the request named.")
      .def("ParseReceivedData", &R::ParseReceivedData,
           "Parses ReceivedStream as a request; failures are shown in the message box.")
      .def(
          "PrepareMessage",
          [](const R& r, py::object local_port, py::object local_host_name) {
            // Both arguments arrive as plain Python objects and are converted here, inside the
            // guarded call, not by pybind11's signature matching.
            return r.PrepareMessage(ToVariant(local_port), ToVariant(local_host_name));
          },
          py::arg("LocalPort"), py::arg("LocalHostName"),
          "The answer text, with LocalPort and LocalHostName as the server's port and name.")
      .def("ConvertVbCrLf", &R::ConvertVbCrLf, py::arg("TextToConvert"))
      .def("RevertVbCrLf", &R::RevertVbCrLf, py::arg("TextToRevert"));
  // The record carries its own list, so the accessor gives back its argument. The explicit R&
  // matters: a deduced return type would drop the reference, and the setters would change a copy.
  DefineParameterMembers(members, [](R& r) -> R& { return r; });
  // Function Add of application Orders with two named parameters reads "<zorvanetic.RPCDataClass
  // Orders.Add, 2 parameter(s)>"; the dot appears only when there is an application name.
  members.def("__repr__", [](const R& r) {
    TextArray list;
    r.GetParametersList(list);
    int32_t count = 0;  // the named ones: an empty list is one column without a name
    if (list.Dimensions() == 2) {
      for (int32_t c = list.LowerBound(2); c <= list.UpperBound(2); ++c) {
        // The first row holds the names, so a named column with an empty value counts and one with
        // only a value does not.
        if (!list.At(list.LowerBound(1), c).empty()) ++count;
      }
    }
    const std::string application = r.ServerApplicationName();
    return "<zorvanetic.RPCDataClass " + (application.empty() ? "" : application + ".") +
           (r.ServerFunctionName().empty() ? std::string("(no function)")
                                           : r.ServerFunctionName()) +
           ", " + std::to_string(count) + " parameter(s)>";
  });
}

}  // namespace zorvanetic::python
