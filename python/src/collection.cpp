// zorvanetic.ObjCollection, ObjElement and the enumerator NewEnum gives.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>

#include "bindings.h"
#include "errors.h"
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

// Object has to be registered with pybind11 before this runs: the three classes name it as their
// base, and pybind11 refuses a base type it does not know.
void BindCollection(py::module_& module) {
  py::class_<ObjElement, Object, std::shared_ptr<ObjElement>>(
      module, "ObjElement",
      "One entry of an ObjCollection: a free Key text and a Value (library objects are "
      "held shared, anything else as a copy). Made by ObjCollection.Add.")
      .def_readwrite("Key", &ObjElement::Key)
      .def_property(
          "Value", [](const ObjElement& e) { return FromVariant(e.Value()); },
          py::cpp_function([](ObjElement& e, py::handle value) { e.SetValue(ToVariant(value)); },
                           ElementGuard()));

  py::class_<ObjEnumerator, Object, std::shared_ptr<ObjEnumerator>>(
      module, "ObjEnumerator",
      "Walks a snapshot of a collection's entries from position 1; also a Python iterator.")
      .def(
          "Next",
          [](ObjEnumerator& e, uint32_t count) {
            // The end shows as a short or empty list, not as an exception: with three entries
            // left, Next(2) gives two, then one, then an empty list.
            py::list out;
            for (const Variant& v : e.Next(count)) out.append(FromVariant(v));
            return out;
          },
          py::arg("count") = 1, "Up to `count` next entries (fewer at the end).")
      .def("Skip", &ObjEnumerator::Skip, py::arg("count"),
           "Skips `count` entries; False when fewer were left.")
      .def("Reset", &ObjEnumerator::Reset)
      .def("Clone", &ObjEnumerator::Clone)
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", [](ObjEnumerator& e) {
        // Asks for a single entry, so an empty result can only mean the end, which Python's for
        // statement expects as StopIteration. The position is the one Next moves, and __iter__
        // returns the same object without a Reset, so a for loop begun after Next(2) starts at the
        // third entry.
        std::vector<Variant> next = e.Next(1);
        if (next.empty()) throw py::stop_iteration();
        return FromVariant(next.front());
      });

  py::class_<ObjCollection, Object, std::shared_ptr<ObjCollection>>(
      module, "ObjCollection",
      "An ordered collection of ObjElements, each optionally filed under a unique text "
      "key; reached by key (a str) or by position (an int from 1).")
      .def(py::init<>())
      .def(
          "Add",
          [](ObjCollection& c, const std::string& key, py::handle value,
             std::optional<std::string> store_key) {
            // Keeps None (no key given) apart from an empty string, which is passed on as an empty
            // view. The view points into store_key, a by-value parameter of this lambda, so it
            // stays valid until Add has returned.
            std::optional<std::string_view> filed;
            if (store_key) filed = *store_key;
            return c.Add(key, ToVariant(value), filed);
          },
          py::arg("Key"), py::arg("Value"), py::arg("sKey") = py::none(), CollectionGuard(),
          "Files a new element holding Value under sKey (when not empty); Key only sets the "
          "element's Key field. Fails with 457 when sKey is filed already.")
      .def(
          "Item", [](const ObjCollection& c, py::handle index) { return c.Item(ToVariant(index)); },
          py::arg("vntIndexKey"), CollectionGuard(),
          "The element filed under a str key, or at an int position (from 1); 5 when absent.")
      .def_property_readonly("Count", &ObjCollection::Count)
      .def(
          "Remove", [](ObjCollection& c, py::handle index) { c.Remove(ToVariant(index)); },
          py::arg("vntIndexKey"), CollectionGuard(),
          "Takes out the entry Item would find; 5 when absent.")
      .def_property_readonly("NewEnum", &ObjCollection::NewEnum,
                             "A new enumerator over the entries, in order.");
}

}  // namespace zorvanetic::python
