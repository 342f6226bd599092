#pragma once

#include <pybind11/pybind11.h>

namespace zorvanetic::python {

namespace py = pybind11;

// The C++ object held by a Python instance of a bound class, or nullptr while
// the instance has none (before __init__ has run, or after it was released).
template <class T>
T* HeldObject(PyObject* self) {
  auto* instance = reinterpret_cast<py::detail::instance*>(self);
  py::detail::value_and_holder held = instance->get_value_and_holder();
  return held.holder_constructed() ? held.value_ptr<T>() : nullptr;
}

// Lets the cycle collector see the Python objects that a bound C++ object keeps
// (event handlers that refer back to their control, for instance). T provides
//   int Traverse(visitproc visit, void* arg) const;  // Py_VISIT each held object
//   void ClearReferences();                          // drop them, breaking cycles
template <class T>
py::custom_type_setup CycleCollected() {
  return py::custom_type_setup([](PyHeapTypeObject* heap_type) {
    PyTypeObject* type = &heap_type->ht_type;
    type->tp_flags |= Py_TPFLAGS_HAVE_GC;
    type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
      Py_VISIT(Py_TYPE(self));
      const T* held = HeldObject<T>(self);
      return held != nullptr ? held->Traverse(visit, arg) : 0;
    };
    type->tp_clear = [](PyObject* self) -> int {
      if (T* held = HeldObject<T>(self)) held->ClearReferences();
      return 0;
    };
  });
}

}  // namespace zorvanetic::python
