#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/platform/socket/socket.h"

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

// The strict Windows-1252 setting of a control's WireEncoding: Windows-1252 on the
// wire, and a text with a character the code page cannot hold is refused when it is
// set (CheckWindows1252) instead of going out as "?".
inline constexpr auto kWindows1252Strict = static_cast<platform::WireEncoding>(2);

// Raises ValueError naming `member` and the first character of `text` (a str; other
// values pass) that Windows-1252 cannot hold.
void CheckWindows1252(py::handle text, const char* member);

// A parameter list as Python sees it: one list per row, [[name, ...], [value, ...]].
// Rows of unequal length fail with 9; cells that are not text take their text form.
TextArray ToTextArray(py::handle rows);
py::list FromTextArray(const TextArray& array);

}  // namespace zorvanetic::python
