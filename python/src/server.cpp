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

// This array and the record's kSource are separate objects in unnamed namespaces, so the two
// ErrorSource<kSource> are distinct types and each guard names its own class.
constexpr char kSource[] = "Zorvanetic.RpcServerMU";
using Guard = py::call_guard<ErrorSource<kSource>>;

using S = PythonControl<RpcServerMU>;

// A per-connection reader: Index first, as a checked 16-bit number.
template <typename Result>
auto Reader(Result (RpcServerMU::*read)(int16_t)) {
  // The index is a bare handle, so pybind11 lets any object through and ToInt16 decides inside the
  // guarded call. ClientPort(3) thus becomes (s.*read)(3), with Result deduced from the member
  // pointer.
  return [read](S& s, py::handle index) { return (s.*read)(ToInt16(index)); };
}

// A per-connection writer of a text (checked under Windows1252Strict).
auto Writer(void (RpcServerMU::*write)(int16_t, std::string), const char* member) {
  // The lambda keeps only the pointer member, so the name must live as long as the binding; the
  // callers pass string literals. Unlike the index, the text is typed py::str, so pybind11 itself
  // refuses anything else.
  return [write, member](S& s, py::handle index, py::str text) {
    // Checked before the write, so a refused text leaves the connection's record as it was. It
    // also precedes the index conversion: with both arguments bad, the text's error is the one
    // raised.
    s.CheckText(text, member);
    (s.*write)(ToInt16(index), text.cast<std::string>());
  };
}

}  // namespace

// Most members go through Members, which adds the thread check and the guard. The constructor,
// close, the with-block methods and repr are put on cls directly and look after the thread
// themselves. The request_id a handler receives is the Index for the per-connection members, and
// since ReturnFunction drops that record, the answer's texts and parameters have to be set before
// it is called.
void BindServer(py::module_& module) {
  // The holder is a unique_ptr whose deleter is DestroyOnLoopThread, so Python is the sole owner
  // and the last reference may go away on another thread. CycleCollected is needed because a
  // handler often refers back to its server, a cycle that reference counts alone would not free.
  py::class_<S, ControlHolder<S>> cls(
      module, "RpcServerMU", CycleCollected<S>(),
      "The server control: listens on ServerListeningPort after WaitRequest and "
      "raises FunctionRequested(request_id) for every complete request; the "
      "host answers with ReturnFunction(request_id).");
  // One named argument shared by the per-connection members, so each accepts its index by position
  // or as Index=.
  const auto index = py::arg("Index");
  // The control stores a plain reference to the loop, so keep_alive<1, 2> ties the loop (argument
  // 2) to the new object (1); without it the loop could be destroyed first. The int32_t is the
  // type of slot_ceiling, which follows the loop in the constructor.
  cls.def(MakeControl<S, int32_t>("RpcServerMU"), py::arg("loop"),
          py::arg("slot_ceiling") = RpcServerMU::kMaxSlots, py::keep_alive<1, 2>());
  Members<Guard, decltype(cls)> members(cls, "RpcServerMU");
  members
      .property("ServerListeningPort", &S::ServerListeningPort, &S::SetServerListeningPort,
                "The port WaitRequest listens on (0: one the system chooses, see BoundPort).")
      .def("WaitRequest", &S::WaitRequest, "Starts listening on ServerListeningPort.")
      .def("StopWaiting", &S::StopWaiting,
           "Closes the listener; open connections are still served.")
      .def(
          "ReturnFunction", [](S& s, py::handle i) { s.ReturnFunction(ToInt16(i)); }, index,
          "Sends the answer of connection Index and drops its record. Never fails.")
      .def("ServerAddress", Reader(&RpcServerMU::ServerAddress), index)
      .def("ClientAddress", Reader(&RpcServerMU::ClientAddress), index)
      .def("ClientPort", Reader(&RpcServerMU::ClientPort), index)
      .def("ClientHostName", Reader(&RpcServerMU::ClientHostName), index)
      .def("ServerApplicationName", Reader(&RpcServerMU::ServerApplicationName), index)
      .def("SetServerApplicationName",
           Writer(&RpcServerMU::SetServerApplicationName, "RpcServerMU.SetServerApplicationName"),
           index, py::arg("name"))
      .def("ClientApplicationName", Reader(&RpcServerMU::ClientApplicationName), index)
      .def("ServerFunctionName", Reader(&RpcServerMU::ServerFunctionName), index)
      .def("SetServerFunctionName",
           Writer(&RpcServerMU::SetServerFunctionName, "RpcServerMU.SetServerFunctionName"), index,
           py::arg("name"))
      .def("FunctionReturnMessage", Reader(&RpcServerMU::FunctionReturnMessage), index)
      .def("SetFunctionReturnMessage",
           Writer(&RpcServerMU::SetFunctionReturnMessage, "RpcServerMU.SetFunctionReturnMessage"),
           index, py::arg("text"))
      .def("ReceivedStream", Reader(&RpcServerMU::ReceivedStream), index)
      .def(
          "ClearParameters", [](S& s, py::handle i) { s.ClearParameters(ToInt16(i)); }, index)
      .def(
          "SetParameterValue",
          [](S& s, py::handle i, py::str name, py::handle value) {
            // Name and value are both checked before anything is stored, so a refused value does
            // not leave a parameter appended with the name alone.
            s.CheckText(name, "RpcServerMU.SetParameterValue");
            s.CheckText(value, "RpcServerMU.SetParameterValue");
            s.SetParameterValue(ToInt16(i), name.cast<std::string>(), ToVariant(value));
          },
          index, py::arg("ParamName"), py::arg("ParamValue"))
      .def(
          "GetParameterValue",
          [](S& s, py::handle i, const std::string& name) {
            // Only texts being set are checked, so a name that Windows-1252 cannot hold still goes
            // to the lookup under the strict setting.
            return s.GetParameterValue(ToInt16(i), name);
          },
          index, py::arg("ParamName"))
      .def(
          "GetParametersList",
          [](S& s, py::handle i) {
            // The control fills a local array, from which the Python lists are built. Editing the
            // result therefore changes nothing on the server until it is passed to
            // SetParametersList.
            TextArray array;
            s.GetParametersList(ToInt16(i), array);
            return FromTextArray(array);
          },
          index, "A copy of the request's parameter list: [[name, ...], [value, ...]].")
      .def(
          "SetParametersList",
          [](S& s, py::handle i, py::handle rows) {
            // Looks only into lists and tuples and leaves any other shape for ToTextArray to
            // judge. For [["a"], ["b"]] it checks "a", then "b", and one bad cell stops the call
            // before the old list is replaced.
            s.CheckRows(rows, "RpcServerMU.SetParametersList");
            s.SetParametersList(ToInt16(i), ToTextArray(rows));
          },
          index, py::arg("ParametersList"))
      .property("WireEncoding", &S::PyWireEncoding, &S::SetPyWireEncoding,
                "Utf8 (the default; single-byte text from a peer is still read), Windows1252, "
                "or Windows1252Strict: Windows-1252, and a text with a character it cannot hold "
                "raises ValueError when it is set.")
      .property("MaxMessageBytes", &S::MaxMessageBytes, &S::SetMaxMessageBytes,
                "The most text a request may bring (a non-negative int).")
      .property("AllowedClients", &S::AllowedClients, &S::SetAllowedClients,
                "Who may connect: IPv4 and IPv6 addresses and prefixes, comma-separated "
                "(\"127.0.0.0/8, ::1\"); \"\" (the default) lets everyone in. A connection "
                "from another address is closed at once without an event. A malformed list "
                "raises InvalidArgumentError and leaves the list as it was.")
      .property("MaxConnectionsPerAddress", &S::MaxConnectionsPerAddress,
                &S::SetMaxConnectionsPerAddress,
                "The most connections open at once from one client address (0, the default: "
                "no cap); one past it is closed at once without an event.")
      .def(
          "SetTls",
          [](S& s, py::handle certificate_file, py::handle key_file, py::handle client_ca_file) {
            // All three names are resolved before SetTls is called, so a value of the wrong kind
            // fails with Type mismatch while the TLS setup is still untouched. A pathlib.Path goes
            // through os.fspath; a path object that yields bytes is refused.
            TlsServerOptions options;
            options.certificate_file = FileName(certificate_file);
            options.key_file = FileName(key_file);
            options.client_ca_file = FileName(client_ca_file);
            s.SetTls(options);
          },
          py::arg("certificate_file"), py::arg("key_file"), py::arg("client_ca_file") = py::none(),
          "Connections accepted from then on speak TLS 1.2 or later with this certificate "
          "(PEM, with its chain) and key (str or path-like). With client_ca_file, every client "
          "must present a certificate of those authorities. A client whose handshake fails "
          "(plain text, an unknown or missing certificate) is closed without an event. Files "
          "that cannot be used raise SocketError 40022 and change nothing.")
      .def("ClearTls", &S::ClearTls, "Connections accepted from then on are plain text again.")
      .readonly("TlsEnabled", &S::TlsEnabled, "Whether new connections speak TLS (SetTls).")
      .def(
          "ClientCertificateSubject",
          [](S& s, py::handle i) { return s.ClientCertificateSubject(ToInt16(i)); }, index,
          "The subject of the certificate the client of connection Index presented "
          "(\"CN=Orders,O=Example\"); \"\" when it presented none.")
      .property("ReusePort", &S::ReusePort, &S::SetReusePort,
                "Listen with SO_REUSEPORT, so that several servers share the port "
                "(read by WaitRequest).")
      .readonly("SlotCeiling", &S::SlotCeiling,
                "The most connections served at once (slot_ceiling).")
      .readonly("BoundPort", &S::BoundPort,
                "The port the listener is bound to (useful after port 0).")
      .readonly("OpenConnections", &S::OpenConnections, "The connections open now.");
  // The lambda ends just the listener; DefineClose then marks the control closed and disconnects
  // the handlers. Should StopWaiting throw, the control is not marked and close() can be called
  // again.
  DefineClose<S>(
      cls, "RpcServerMU", [](S& s) { s.StopWaiting(); },
      "Closes the listener (as StopWaiting), disconnects the handlers and refuses every later "
      "use (ValueError). `with RpcServerMU(loop) as server:` closes it at the end of the block.");
  // DefineRepr calls this only on the loop's thread and adds the class name and the closed mark.
  // Port 5000 with two connections gives "<zorvanetic.RpcServerMU listening on port 5000, 2 open
  // connection(s)>".
  DefineRepr<S>(cls, "RpcServerMU", [](const S& s) {
    // Port 0 stands for no listener here, unlike in ServerListeningPort, where it asks the system
    // to choose one.
    const int32_t port = s.BoundPort();
    return (port != 0 ? "listening on port " + std::to_string(port)
                      : std::string("not listening")) +
           ", " + std::to_string(s.OpenConnections()) + " open connection(s)";
  });
  // The auto& return type hands over the control's own event; a plain auto would ask for a copy,
  // and handlers connected to a copy would not be raised.
  DefineEvent<S>(
      members, "FunctionRequested", [](S & s) -> auto& { return s.FunctionRequested; },
      "Raised for every complete request: handler(request_id).");
}

}  // namespace zorvanetic::python
