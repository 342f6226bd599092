/*
 * Builds the extension module by handing one module object to each binder in turn under a borrowed
 * package name, then extends the docstrings of what they added.
 */
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "zorvanetic/version.h"

PYBIND11_MODULE(_zorvanetic, module) {
  using namespace zorvanetic::python;
  module.doc() =
      "Call a named function in another program over TCP and serve such calls: the "
      "client control RpcClientSU, the server control RpcServerMU, the call record "
      "RPCDataClass and the keyed collection ObjCollection, all driven by an EventLoop.";
  // The classes, and the signatures in the docstrings, name the package (zorvanetic.EventLoop),
  // not this extension inside it.
  pybind11::object full_name = module.attr("__name__");
  module.attr("__name__") = "zorvanetic";
  module.attr("__version__") = zorvanetic::kVersionText;
  BindErrors(module);
  BindValues(module);
  BindMessageBox(module);
  BindEventLoop(module);
  BindEvents(module);
  BindCollection(module);
  BindRecord(module);
  BindClient(module);
  BindServer(module);
  BindLateBinding(module);
  BindInterpreterExit(module);
  // Comes after the binders because it walks the module's dictionary as it stands; a class or
  // function added later would keep only pybind11's typed signature line.
  AddTextSignatures(module);
  module.attr("__name__") = full_name;
}
