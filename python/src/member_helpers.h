#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "values.h"
#include "zorvanetic/automation/text_array.h"

namespace zorvanetic::python {

namespace py = pybind11;

// A member whose library errors name the class: Guard is its ErrorSource call guard.
template <typename Guard, typename Self, typename F>
py::cpp_function Guarded(F member) {
  return py::cpp_function(py::method_adaptor<Self>(member), Guard());
}

// A property setter that takes a Python int as a checked 32-bit number. Guard
// (an ErrorSource call guard) names the class in the error it raises.
template <typename Guard, typename Self, typename Set>
py::cpp_function Int32Setter(Set set) {
  return py::cpp_function([set](Self& self, py::handle value) { (self.*set)(ToInt32(value)); },
                          Guard());
}

// The five parameter-list members shared by the record and the client control:
// list(self) gives the object that carries them.
template <typename Guard, typename Class, typename List>
void DefineParameterMembers(Class& cls, List list) {
  using Self = typename Class::type;
  cls.def(
         "ClearParameters", [list](Self& self) { list(self).ClearParameters(); }, Guard(),
         "Empties the parameter list (one column with an empty name and value).")
      .def(
          "SetParameterValue",
          [list](Self& self, const std::string& name, py::object value) {
            list(self).SetParameterValue(name, ToVariant(value));
          },
          py::arg("ParamName"), py::arg("ParamValue"), Guard(),
          "Sets the value (stored as its text form) of the first parameter named ParamName "
          "(letter case and surrounding blanks aside), appending one when none matches.")
      .def(
          "GetParameterValue",
          [list](Self& self, const std::string& name) {
            return list(self).GetParameterValue(name);
          },
          py::arg("ParamName"), Guard(),
          "The value of the first parameter named ParamName, or \"\" when there is none.")
      .def(
          "GetParametersList",
          [list](Self& self) {
            TextArray array;
            list(self).GetParametersList(array);
            return FromTextArray(array);
          },
          Guard(), "A copy of the parameter list: [[name, ...], [value, ...]].")
      .def(
          "SetParametersList",
          [list](Self& self, py::object rows) { list(self).SetParametersList(ToTextArray(rows)); },
          py::arg("ParametersList"), Guard(),
          "Replaces the parameter list with rows of the shape GetParametersList gives.");
}

}  // namespace zorvanetic::python
