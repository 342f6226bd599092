// zorvanetic.ObjCollection, ObjElement and the enumerator NewEnum gives.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bindings.h"
#include "errors.h"
#include "member_helpers.h"
#include "values.h"
#include "zorvanetic/collection/obj_collection.h"

namespace zorvanetic::python {

namespace {

// These are named arrays with static storage because a template argument must point at an object
// that has linkage or a fixed address, not at a bare literal. SetErrorSource also keeps only the
// pointer, so the text has to outlive the call that failed.
constexpr char kCollectionSource[] = "Zorvanetic.ObjCollection";
constexpr char kElementSource[] = "Zorvanetic.ObjElement";
using CollectionGuard = py::call_guard<ErrorSource<kCollectionSource>>;
using ElementGuard = py::call_guard<ErrorSource<kElementSource>>;

}  // namespace

namespace {

// A Python index as the collection takes it: a str is a key, an int a position from 1.
bool IsPosition(py::handle index) { return !py::isinstance<py::str>(index); }

std::string ShortRepr(py::handle value) {
  std::string text = py::repr(value).cast<std::string>();
  return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

}  // namespace

void BindCollection(py::module_& module) {
  py::class_<ObjElement, Object, std::shared_ptr<ObjElement>> element(
      module, "ObjElement", py::dynamic_attr(),
      "One entry of an ObjCollection: a free Key text and a Value (library objects are "
      "held shared, anything else as a copy). Made by ObjCollection.Add.");
  Members<ElementGuard, decltype(element)>(element, "ObjElement")
      .property(
          "Key", [](const ObjElement& e) { return e.Key(); },
          [](ObjElement& e, py::handle key) {
            try {
              e.SetKey(SetterValue<std::string>(key));
            } catch (const Error&) {
              SetErrorMember("Key");
              throw;
            }
          })
      .property(
          "Value", [](const ObjElement& e) { return FromVariant(e.Value()); },
          [](ObjElement& e, py::handle value) {
            try {
              e.SetValue(ToVariant(value));
            } catch (const Error&) {
              SetErrorMember("Value");
              throw;
            }
          })
      .def("__repr__", [](const ObjElement& e) {
        return "<zorvanetic.ObjElement Key=" + ShortRepr(py::str(e.Key())) +
               " Value=" + ShortRepr(FromVariant(e.Value())) + ">";
      });

  py::class_<ObjEnumerator, Object, std::shared_ptr<ObjEnumerator>> enumerator(
      module, "ObjEnumerator", py::dynamic_attr(),
      "Walks a snapshot of a collection's entries from position 1; also a Python iterator.");
  Members<CollectionGuard, decltype(enumerator)>(enumerator, "ObjEnumerator")
      .def(
          "Next",
          [](ObjEnumerator& e, uint32_t count) {
            std::vector<Variant> next(count);
            next.resize(e.Next(next));
            py::list out;
            for (const Variant& v : next) out.append(FromVariant(v));
            return out;
          },
          py::arg("count") = 1, "Up to `count` next entries (fewer at the end).")
      .def("Skip", &ObjEnumerator::Skip, py::arg("count"),
           "Skips `count` entries; False when fewer were left.")
      .def("Reset", &ObjEnumerator::Reset, "Goes back to position 1.")
      .def("Clone", &ObjEnumerator::Clone, "A new enumerator at the same place.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__",
           [](ObjEnumerator& e) {
             Variant next;
             if (e.Next(std::span<Variant>(&next, 1)) == 0) throw py::stop_iteration();
             return FromVariant(next);
           })
      .def("__repr__", [](const ObjEnumerator&) { return "<zorvanetic.ObjEnumerator>"; });

  py::class_<ObjCollection, Object, std::shared_ptr<ObjCollection>> collection(
      module, "ObjCollection", py::dynamic_attr(),
      "An ordered collection of ObjElements, each optionally filed under a unique text "
      "key; reached by key (a str) or by position (an int from 1). Also a Python "
      "container: len(c), iteration over the elements, `key in c`, c[key] and c[position].");
  collection.def(py::init<>());
  Members<CollectionGuard, decltype(collection)>(collection, "ObjCollection")
      .def(
          "Add",
          [](ObjCollection& c, const std::string& key, py::handle value,
             std::optional<std::string> store_key) {
            std::optional<std::string_view> filed;
            if (store_key) filed = *store_key;
            return c.Add(key, ToVariant(value), filed);
          },
          py::arg("Key"), py::arg("Value"), py::arg("sKey") = py::none(),
          "Files a new element holding Value under sKey (when not empty); Key only sets the "
          "element's Key field. Fails with 457 when sKey is filed already.")
      .def(
          "Item", [](const ObjCollection& c, py::handle index) { return c.Item(ToVariant(index)); },
          py::arg("vntIndexKey"),
          "The element filed under a str key, or at an int position (from 1); 5 when absent.")
      .readonly("Count", &ObjCollection::Count, "The number of entries.")
      .def(
          "Remove", [](ObjCollection& c, py::handle index) { c.Remove(ToVariant(index)); },
          py::arg("vntIndexKey"), "Takes out the entry Item would find; 5 when absent.")
      .readonly("NewEnum", &ObjCollection::NewEnum, "A new enumerator over the entries, in order.")
      .def("__len__", &ObjCollection::Count, "The number of entries (Count).")
      .def("__iter__", &ObjCollection::NewEnum, "The elements in order (NewEnum).")
      .def(
          "__contains__",
          [](const ObjCollection& c, py::handle key) {
            if (!py::isinstance<py::str>(key)) return false;
            try {
              c.Item(ToVariant(key));
              return true;
            } catch (const Error&) {
              return false;
            }
          },
          py::arg("key"), "True when an element is filed under the str `key`.")
      .def(
          "__getitem__",
          [](const ObjCollection& c, py::handle index) {
            if (IsPosition(index) && !py::isinstance<py::int_>(index) &&
                !py::isinstance<py::float_>(index)) {
              throw py::type_error(
                  "ObjCollection indices are str keys or int positions, not " +
                  std::string(py::str(py::type::handle_of(index).attr("__name__"))));
            }
            try {
              return c.Item(ToVariant(index));
            } catch (const Error& e) {
              if (e.Number() != static_cast<int>(ErrorCode::kInvalidProcedureCall)) throw;
              if (IsPosition(index)) {
                throw py::index_error("position " + py::repr(index).cast<std::string>() +
                                      " is not in the collection (1 to " +
                                      std::to_string(c.Count()) + ")");
              }
              PyErr_SetObject(PyExc_KeyError, index.ptr());
              throw py::error_already_set();
            }
          },
          py::arg("index"),
          "Item(index), raising KeyError for a str key not filed and IndexError for a position "
          "outside 1 to Count.")
      .def("__repr__", [](const ObjCollection& c) {
        return "<zorvanetic.ObjCollection Count=" + std::to_string(c.Count()) + ">";
      });
}

}  // namespace zorvanetic::python
