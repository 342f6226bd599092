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

class PyRpcClientSU : public PythonControl<RpcClientSU> {
 public:
  using PythonControl::PythonControl;

  bool Call(std::optional<std::string> function, std::optional<std::string> application,
            std::optional<bool> no_wait) {
    // Ctrl-C ends the call at its next tick, as a time-out.
    in_call_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{in_call_};
    return py_loop().RunUnlocked([&] { return CallFunction(function, application, no_wait); },
                                 [this] { SetAnswerTimeOut(0); });
  }

  // A blocking call in progress ends at its next tick, as a time-out.
  void EndCall() {
    if (in_call_) SetAnswerTimeOut(0);
  }

 private:
  bool in_call_ = false;
};

}  // namespace

void BindClient(py::module_& module) {
  using C = PyRpcClientSU;
  py::class_<C, ControlHolder<C>> cls(
      module, "RpcClientSU", CycleCollected<C>(),
      "The client control: set the server, application, function, time-out and "
      "parameters, then CallFunction.");
  cls.def(MakeControl<C>("RpcClientSU"), py::arg("loop"), py::keep_alive<1, 2>());
  Members<Guard, decltype(cls)> members(cls, "RpcClientSU");
  members
      .readonly("ClientAddress", &C::ClientAddress,
                "The local address of the last call's connection.")
      .readonly("ClientPort", &C::ClientPort, "The local port of the last call's connection.")
      .readonly("ClientHostName", &C::ClientHostName,
                "This machine's host name, as sent in a request.")
      .property("ServerAddress", &C::ServerAddress, &C::SetServerAddress,
                "The server's numeric address or host name.")
      .property("ServerListeningPort", &C::ServerListeningPort, &C::SetServerListeningPort,
                "The server's port.")
      .readonly("ServerPort", &C::ServerPort, "The port the last answer named.")
      .readonly("ServerHostName", &C::ServerHostName, "The host name the last answer named.")
      .property("ServerApplicationName", &C::ServerApplicationName, &C::SetServerApplicationName,
                "The application asked for (CallFunction's second argument).")
      .property("ClientApplicationName", &C::ClientApplicationName, &C::SetClientApplicationName,
                "This application's name, as sent in a request.")
      .property("ServerFunctionName", &C::ServerFunctionName, &C::SetServerFunctionName,
                "The function asked for (CallFunction's first argument).")
      .readonly("FunctionReturnMessage", &C::FunctionReturnMessage,
                "The answer's message, or why the call failed (\"I999 - ...\", \"S...\").")
      .readonly("ReceivedStream", &C::ReceivedStream, "The text of the last answer, as it came.")
      .readonly("SentStream", &C::SentStream,
                "The text of the last request, as it went on the wire.")
      .readonly("ReceivedVersion", &C::ReceivedVersion, "The version the last answer named.")
      .property("AnswerTimeOut", &C::AnswerTimeOut, &C::SetAnswerTimeOut,
                "The time-out in one-second ticks, counted down during a call.")
      .readonly("CallPhase", &C::CallPhase,
                "The step of the call in progress, as the time-out text names it.")
      .property("WireEncoding", &C::PyWireEncoding, &C::SetPyWireEncoding,
                "Utf8 (the default; single-byte text from a peer is still read), Windows1252, "
                "or Windows1252Strict: Windows-1252, and a text with a character it cannot hold "
                "raises ValueError when it is set.")
      .property("MaxMessageBytes", &C::MaxMessageBytes, &C::SetMaxMessageBytes,
                "The most text an answer may bring (a non-negative int).")
      .def(
          "SetTls",
          [](C& c, py::handle ca_file, py::handle server_name, py::handle certificate_file,
             py::handle key_file, bool insecure_skip_verify) {
            TlsClientOptions options;
            options.ca_file = FileName(ca_file);
            if (!server_name.is_none()) options.server_name = SetterValue<std::string>(server_name);
            options.certificate_file = FileName(certificate_file);
            options.key_file = FileName(key_file);
            options.insecure_skip_verify = insecure_skip_verify;
            c.SetTls(options);
          },
          py::arg("ca_file") = py::none(), py::arg("server_name") = py::none(),
          py::arg("certificate_file") = py::none(), py::arg("key_file") = py::none(),
          py::arg("insecure_skip_verify") = false,
          "From the next call on, each call speaks TLS 1.2 or later and verifies the server's "
          "certificate against ca_file (None: the system's store) and its name (server_name, "
          "None: ServerAddress; an address is matched as an IP address). certificate_file and "
          "key_file (PEM; str or path-like) show a client certificate to a server that asks for "
          "one. insecure_skip_verify accepts any certificate: only for a test server. A failed "
          "handshake fails the call with \"S40017 - ...\" and the like in "
          "FunctionReturnMessage; files that cannot be used raise SocketError 40022 and change "
          "nothing. The session of each server is kept and resumed by the next call.")
      .def("ClearTls", &C::ClearTls, "From the next call on, calls are plain text again.")
      .readonly("TlsEnabled", &C::TlsEnabled, "Whether calls speak TLS (SetTls).")
      .readonly("TlsSessionReused", &C::TlsSessionReused,
                "Whether the last call's handshake resumed the session of an earlier call.")
      .def("CallFunction", &C::Call, py::arg("ServerFunctionName") = py::none(),
           py::arg("ServerApplicationName") = py::none(), py::arg("noWait") = py::none(),
           "Makes one call; an omitted name leaves its property as it is. Waits for the answer "
           "unless noWait, running the loop meanwhile. True unless the call timed out or "
           "failed (FunctionReturnMessage then says why).");
  DefineParameterMembers(members, [](C& c) -> C& { return c; });
  DefineClose<C>(
      cls, "RpcClientSU", [](C& c) { c.EndCall(); },
      "Ends a call in progress (at its next tick, as a time-out), disconnects the handlers and "
      "refuses every later use (ValueError). `with RpcClientSU(loop) as client:` closes it at "
      "the end of the block.");
  DefineRepr<C>(cls, "RpcClientSU", [](const C& c) {
    const std::string phase = c.CallPhase();
    return c.ServerAddress() + ":" + std::to_string(c.ServerListeningPort()) + " " +
           (c.ServerApplicationName().empty() ? "" : c.ServerApplicationName() + ".") +
           c.ServerFunctionName() + (phase.empty() ? " idle" : " " + phase);
  });
  DefineEvent<C>(
      members, "FunctionReturned", [](C & c) -> auto& { return c.FunctionReturned; },
      "Raised once an answer has been parsed: handler().");
  DefineEvent<C>(
      members, "TimeOut", [](C & c) -> auto& { return c.TimeOut; },
      "Raised when the call's time ran out: handler().");
}

}  // namespace zorvanetic::python
