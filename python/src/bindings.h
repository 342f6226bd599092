#pragma once

#include <pybind11/pybind11.h>

// One function per part of the module, called in this order by the module's init.
namespace zorvanetic::python {

namespace py = pybind11;

void BindErrors(py::module_& module);
void BindValues(py::module_& module);
void BindMessageBox(py::module_& module);
void BindEventLoop(py::module_& module);
void BindEvents(py::module_& module);
void BindCollection(py::module_& module);
void BindRecord(py::module_& module);
void BindClient(py::module_& module);
void BindServer(py::module_& module);
void BindLateBinding(py::module_& module);
void BindInterpreterExit(py::module_& module);
// Last: the signatures inspect.signature reads, for every method and function.
void AddTextSignatures(py::module_& module);

}  // namespace zorvanetic::python
