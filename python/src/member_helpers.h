#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "confined.h"
#include "errors.h"
#include "values.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text_array.h"

namespace zorvanetic::python {

namespace py = pybind11;

// A Python value as the type a property setter takes. The wrong kind fails with 13
// (Type mismatch), a number outside the range with 6 (Overflow).
template <typename T>
T SetterValue(py::handle value) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return ToInt32(value);
  } else if constexpr (std::is_same_v<T, size_t>) {
    if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
      throw Error(ErrorCode::kTypeMismatch);
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || number < 0) throw Error(ErrorCode::kOverflow);
    return static_cast<size_t>(number);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!py::isinstance<py::bool_>(value)) throw Error(ErrorCode::kTypeMismatch);
    return value.ptr() == Py_True;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!py::isinstance<py::str>(value)) throw Error(ErrorCode::kTypeMismatch);
    return value.cast<std::string>();
  } else {
    try {
      return value.cast<T>();
    } catch (const py::cast_error&) {
      throw Error(ErrorCode::kTypeMismatch);
    }
  }
}

// A file name given as a str or a path-like object; "" for None. Anything else fails with
// 13 (Type mismatch).
inline std::string FileName(py::handle value) {
  if (value.is_none()) return std::string();
  if (!py::isinstance<py::str>(value)) {
    if (!py::hasattr(value, "__fspath__")) throw Error(ErrorCode::kTypeMismatch);
    py::object path = py::module_::import("os").attr("fspath")(value);
    if (!py::isinstance<py::str>(path)) throw Error(ErrorCode::kTypeMismatch);
    return path.cast<std::string>();
  }
  return value.cast<std::string>();
}

// A class whose texts are checked under the strict Windows-1252 setting.
template <typename T>
concept TextChecked = requires(const T& t, py::handle h, const char* m) {
  t.CheckText(h, m);
  t.CheckRows(h, m);
};

namespace helpers_detail {
template <typename T>
struct SetterArgument;
template <typename C, typename T>
struct SetterArgument<void (C::*)(T)> {
  using type = std::decay_t<T>;
};
// A setter of a std::string_view is given a std::string that lives through its call.
template <typename C>
struct SetterArgument<void (C::*)(std::string_view)> {
  using type = std::string;
};
}  // namespace helpers_detail

// Defines the members of a bound class, each behind the thread check and the call
// guard Guard (an ErrorSource, which names the class in the library's errors):
//   Members<Guard>(cls, "RpcClientSU").def("CallFunction", &C::Call, ...)
//       .readonly("ClientPort", &C::ClientPort).property("ServerAddress", get, set);
// A setter given as a member function takes any Python value and converts it itself
// (SetterValue), so that its error names the property.
template <typename Guard, typename Class>
class Members {
 public:
  using Self = typename Class::type;

  Members(Class& cls, const char* class_name) : cls_(cls), class_name_(class_name) {}

  template <typename F, typename... Extra>
  Members& def(const char* name, F f, const Extra&... extra) {
    cls_.def(name, Confine<Self>(MemberName(class_name_, name), std::move(f)), Guard(), extra...);
    return *this;
  }

  template <typename G, typename... Extra>
  Members& readonly(const char* name, G get, const Extra&... extra) {
    cls_.def_property_readonly(name, Getter(name, std::move(get)), extra...);
    return *this;
  }

  template <typename G, typename S, typename... Extra>
  Members& property(const char* name, G get, S set, const Extra&... extra) {
    const char* qualified = MemberName(class_name_, name);
    py::cpp_function setter;
    if constexpr (std::is_member_function_pointer_v<S>) {
      using T = typename helpers_detail::SetterArgument<S>::type;
      auto apply = [set, name, qualified](Self& self, py::handle value) {
        if constexpr (std::is_same_v<T, std::string> && TextChecked<Self>) {
          self.CheckText(value, qualified);
        } else {
          static_cast<void>(qualified);  // only text setters check their value
        }
        try {
          (self.*set)(SetterValue<T>(value));
        } catch (const Error&) {
          SetErrorMember(name);
          throw;
        }
      };
      setter = py::cpp_function(Confine<Self>(qualified, std::move(apply)), Guard(),
                                py::is_method(cls_));
    } else {
      setter =
          py::cpp_function(Confine<Self>(qualified, std::move(set)), Guard(), py::is_method(cls_));
    }
    cls_.def_property(name, Getter(name, std::move(get)), setter, extra...);
    return *this;
  }

  const char* Name(const char* member) const { return MemberName(class_name_, member); }
  Class& cls() { return cls_; }

 private:
  template <typename G>
  py::cpp_function Getter(const char* name, G get) {
    return py::cpp_function(Confine<Self>(MemberName(class_name_, name), std::move(get)), Guard(),
                            py::is_method(cls_));
  }

  Class& cls_;
  const char* class_name_;
};

// The five parameter-list members shared by the record and the client control:
// list(self) gives the object that carries them.
template <typename M, typename List>
void DefineParameterMembers(M& members, List list) {
  using Self = typename M::Self;
  const char* set_value = members.Name("SetParameterValue");
  const char* set_list = members.Name("SetParametersList");
  members
      .def(
          "ClearParameters", [list](Self& self) { list(self).ClearParameters(); },
          "Empties the parameter list (one column with an empty name and value).")
      .def(
          "SetParameterValue",
          [list, set_value](Self& self, py::str name, py::object value) {
            if constexpr (TextChecked<Self>) {
              self.CheckText(name, set_value);
              self.CheckText(value, set_value);
            } else {
              static_cast<void>(set_value);
            }
            list(self).SetParameterValue(name.cast<std::string>(), ToVariant(value));
          },
          py::arg("ParamName"), py::arg("ParamValue"),
          "Sets the value (stored as its text form) of the first parameter named ParamName "
          "(letter case and surrounding blanks aside), appending one when none matches.")
      .def(
          "GetParameterValue",
          [list](Self& self, const std::string& name) {
            return list(self).GetParameterValue(name);
          },
          py::arg("ParamName"),
          "The value of the first parameter named ParamName, or \"\" when there is none.")
      .def(
          "GetParametersList",
          [list](Self& self) {
            TextArray array;
            list(self).GetParametersList(array);
            return FromTextArray(array);
          },
          "A copy of the parameter list: [[name, ...], [value, ...]].")
      .def(
          "SetParametersList",
          [list, set_list](Self& self, py::object rows) {
            if constexpr (TextChecked<Self>) {
              self.CheckRows(rows, set_list);
            } else {
              static_cast<void>(set_list);
            }
            list(self).SetParametersList(ToTextArray(rows));
          },
          py::arg("ParametersList"),
          "Replaces the parameter list with rows of the shape GetParametersList gives.");
}

}  // namespace zorvanetic::python
