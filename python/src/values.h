#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"

namespace zorvanetic::python {

namespace py = pybind11;

// Python values and the library's Variant:
//   None <-> Empty, zorvanetic.Null <-> Null, bool <-> Boolean, int <-> 32-bit
//   integer (16-bit ones come out as int too), float <-> Double, str <-> Text,
//   datetime (date and time accepted) <-> Date, a list of rows <-> a 2-D text
//   array (a flat list <-> a 1-D one), library objects <-> object references,
//   zorvanetic.ErrorValue <-> an error value. Anything else fails with 13.
Variant ToVariant(py::handle value);
py::object FromVariant(const Variant& value);

// Checked integers: outside the range fails with 6 (Overflow), a value that is not
// an int with 13 (Type mismatch).
int32_t ToInt32(py::handle value);
int16_t ToInt16(py::handle value);

// A parameter list as Python sees it: one list per row, [[name, ...], [value, ...]].
// Rows of unequal length fail with 9; cells that are not text take their text form.
TextArray ToTextArray(py::handle rows);
py::list FromTextArray(const TextArray& array);

}  // namespace zorvanetic::python
