#include "confined.h"

#include <list>
#include <mutex>
#include <string>

namespace zorvanetic::python {

namespace {

// The thread's name as threading knows it, with its number; called with the lock held.
std::string Describe(unsigned long ident) {
  std::string name;
  try {
    py::object threading = py::module_::import("threading");
    for (py::handle thread : threading.attr("enumerate")()) {
      if (py::int_(thread.attr("ident")).cast<unsigned long>() == ident) {
        name = "'" + py::str(thread.attr("name")).cast<std::string>() + "' ";
        break;
      }
    }
  } catch (const py::error_already_set&) {
  }
  if (name.empty()) name = "a thread outside threading, ";
  return name + "(ident " + std::to_string(ident) + ")";
}

// The key under which an instance records its thread.
PyObject* ThreadKey() {
  static PyObject* key = PyUnicode_InternFromString("_zorvanetic_thread");
  return key;
}

}  // namespace

void RaiseWrongThread(const std::string& member, unsigned long owner, const char* relation) {
  const std::string text = "zorvanetic: " + member + " used on thread " +
                           Describe(CurrentThreadIdent()) + ", but " + relation + " thread " +
                           Describe(owner) + "; use it there (loop.post(fn) reaches it)";
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
  throw py::error_already_set();
}

const char* MemberName(const char* class_name, const char* member) {
  static std::mutex mutex;
  static auto* names = new std::list<std::string>();
  std::lock_guard lock(mutex);
  return names->emplace_back(std::string(class_name) + "." + member).c_str();
}

void MarkInstanceThread(py::handle instance) {
  PyObject* dict = PyObject_GenericGetDict(instance.ptr(), nullptr);
  if (dict == nullptr) {
    PyErr_Clear();  // a class without instance dictionaries: nothing to record
    return;
  }
  py::object owned = py::reinterpret_steal<py::object>(dict);
  if (PyDict_GetItemWithError(dict, ThreadKey()) != nullptr) return;
  if (PyErr_Occurred()) throw py::error_already_set();
  py::int_ ident(CurrentThreadIdent());
  if (PyDict_SetItem(dict, ThreadKey(), ident.ptr()) != 0) throw py::error_already_set();
}

void CheckInstanceThread(py::handle self, const char* member) {
  PyObject* dict = PyObject_GenericGetDict(self.ptr(), nullptr);
  if (dict == nullptr) throw py::error_already_set();
  py::object owned = py::reinterpret_steal<py::object>(dict);
  const unsigned long here = CurrentThreadIdent();
  PyObject* recorded = PyDict_GetItemWithError(dict, ThreadKey());
  if (recorded == nullptr) {
    if (PyErr_Occurred()) throw py::error_already_set();
    py::int_ ident(here);
    if (PyDict_SetItem(dict, ThreadKey(), ident.ptr()) != 0) throw py::error_already_set();
    return;
  }
  const unsigned long owner = PyLong_AsUnsignedLong(recorded);
  if (owner != here) RaiseWrongThread(member, owner, "it belongs to");
}

}  // namespace zorvanetic::python
