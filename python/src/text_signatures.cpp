// Signatures that inspect.signature reads. A bound function's docstring starts with the
// signature pybind11 writes ("name(self: T, a: int = None) -> R"); CPython takes a
// signature only from a first line "name($self, a=None)" followed by "--". This adds
// that line in front of every method and function of the module, for the ones whose
// defaults CPython can read back (literals); the typed line stays for help().
#include <pybind11/pybind11.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"

namespace zorvanetic::python {

namespace {

// A default that the text-signature parser takes as it stands.
bool IsLiteral(const std::string& text) {
  if (text == "None" || text == "True" || text == "False") return true;
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) && text[i] != '.') return false;
  }
  return true;
}

// Splits "a: int, b: Optional[str] = None" at the top-level commas.
std::vector<std::string> Parameters(const std::string& list) {
  std::vector<std::string> out;
  int depth = 0;
  std::string current;
  for (char c : list) {
    if (c == '[' || c == '(' || c == '<') ++depth;
    if (c == ']' || c == ')' || c == '>') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

std::string Trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// "name($self, a, b=None)" from pybind11's first line, or nothing when it cannot be
// written (overloads, a default that is not a literal).
std::optional<std::string> TextSignature(const std::string& doc, bool method) {
  const size_t open = doc.find('(');
  const size_t line_end = doc.find('\n');
  if (open == std::string::npos || (line_end != std::string::npos && open > line_end)) {
    return std::nullopt;
  }
  const std::string name = doc.substr(0, open);
  if (name.empty() || name.find(' ') != std::string::npos) return std::nullopt;
  const std::string first = doc.substr(0, line_end);
  const size_t close = first.rfind(") -> ");
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string> names;
  bool positional_only = false;
  for (const std::string& raw : Parameters(first.substr(open + 1, close - open - 1))) {
    const std::string parameter = Trim(raw);
    if (parameter == "*args" || parameter.starts_with("*args:") || parameter.starts_with("**")) {
      names.push_back(parameter.substr(0, parameter.find(':')));
      continue;
    }
    const std::string arg_name = Trim(parameter.substr(0, parameter.find(':')));
    std::string text = arg_name;
    const size_t equals = parameter.find(" = ");
    if (equals != std::string::npos) {
      const std::string value = Trim(parameter.substr(equals + 3));
      if (!IsLiteral(value)) return std::nullopt;
      text += "=" + value;
    }
    if (arg_name.starts_with("arg")) positional_only = true;  // unnamed: by position only
    names.push_back(text);
  }
  if (method) {
    if (names.empty()) return std::nullopt;
    names.front() = "$self";
  }
  std::string out = name + "(";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  if (positional_only) out += ", /";
  return out + ")";
}

void AddTo(PyObject* function, bool method) {
  if (!PyCFunction_Check(function)) return;
  PyMethodDef* definition = reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
  if (definition == nullptr || definition->ml_doc == nullptr) return;
  const std::string doc = definition->ml_doc;
  if (doc.find("\n--\n\n") != std::string::npos) return;
  if (doc.find("Overloaded function.") != std::string::npos) return;
  const std::optional<std::string> signature = TextSignature(doc, method);
  if (!signature) return;
  const std::string full = *signature + "\n--\n\n" + doc;
  definition->ml_doc = strdup(full.c_str());  // kept: the function lives as long as the module
}

}  // namespace

void AddTextSignatures(py::module_& module) {
  for (auto [key, value] : module.attr("__dict__").cast<py::dict>()) {
    if (PyCFunction_Check(value.ptr())) {
      AddTo(value.ptr(), false);
      continue;
    }
    if (!PyType_Check(value.ptr())) continue;
    py::dict members = value.attr("__dict__").attr("copy")();
    for (auto [name, member] : members) {
      if (PyInstanceMethod_Check(member.ptr())) {
        AddTo(PyInstanceMethod_GET_FUNCTION(member.ptr()), true);
      } else if (py::isinstance<py::staticmethod>(member)) {
        AddTo(member.attr("__func__").ptr(), false);
      }
    }
  }
}

}  // namespace zorvanetic::python
