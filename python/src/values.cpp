/*
 * Converts between Python objects and the library's Variant and TextArray, and registers the value
 * types on the Python module. ToVariant tests the Python type in a fixed order and builds the
 * matching kind, while FromVariant switches on the kind and goes the other way. Lists become text
 * arrays cell by cell, and a cell that is not a str goes through ToVariant again to get its text
 * form. Null is one shared sentinel object created by BindValues, so BindValues has to run before
 * Null can be converted in either direction.
 */
#include "values.h"

#include <pybind11/stl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bindings.h"
#include "confined.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/object.h"
#include "zorvanetic/platform/socket/socket.h"

namespace zorvanetic::python {

namespace {

// Null has no Python counterpart, so it gets a sentinel of its own.
struct NullSentinel {};

// The object is allocated once and not deleted, so no static destructor drops a Python reference
// after the interpreter has shut down. Callers get the slot itself: BindValues assigns the
// sentinel into it, and ToVariant compares by identity with what it holds.
py::object& NullObject() {
  static auto* null = new py::object();
  return *null;
}

// Dates are days since 1899-12-30, the fraction being the time of day.
struct DateModule {
  py::object datetime_type, date_type, time_type, epoch, one_day;
};

const DateModule& Dates() {
  static const DateModule* dates = [] {
    py::module_ datetime = py::module_::import("datetime");
    auto* d = new DateModule{datetime.attr("datetime"), datetime.attr("date"),
                             datetime.attr("time"), py::none(), py::none()};
    // The epoch and the one-day step are built from the types fetched above, so they start as None
    // and are filled in before the pointer is handed out.
    d->epoch = d->datetime_type(1899, 12, 30);
    d->one_day = datetime.attr("timedelta")(1);
    return d;
  }();
  return *dates;
}

// Returns false and leaves the output untouched when the value is no date, so ToVariant can go on
// to the next kind. 1900-01-01 06:00 gives 2.25.
bool ToDate(py::handle value, DateValue* date) {
  const DateModule& dates = Dates();
  py::object moment;
  // Python's datetime derives from date, so it has to be tested first; as a plain date it would
  // lose its time of day.
  if (py::isinstance(value, dates.datetime_type)) {
    // The epoch has no time zone and Python refuses to subtract a naive datetime from an aware
    // one, so the zone is removed without shifting the clock.
    moment = value.attr("replace")(py::arg("tzinfo") = py::none());  // its wall-clock time
  } else if (py::isinstance(value, dates.date_type)) {
    moment = dates.datetime_type(value.attr("year"), value.attr("month"), value.attr("day"));
  } else if (py::isinstance(value, dates.time_type)) {
    // A bare time is placed on the epoch day, which leaves just the fraction: 18:00 gives 0.75.
    moment = dates.datetime_type(1899, 12, 30, value.attr("hour"), value.attr("minute"),
                                 value.attr("second"), value.attr("microsecond"));
  } else {
    return false;
  }
  // Dividing one timedelta by another gives a float count of days. Moments before the epoch come
  // out negative: 1899-12-29 06:00 is -0.75.
  date->serial = (moment - dates.epoch).attr("__truediv__")(dates.one_day).cast<double>();
  return true;
}

// Reverses ToDate by adding the scaled day to the epoch, so -0.75 comes back as 1899-12-29 06:00.
// The result is a datetime even if the serial came from a date or a time. A NaN serial also makes
// Python raise, and so ends as kOverflow.
py::object FromDate(DateValue date) {
  const DateModule& dates = Dates();
  try {
    return dates.epoch + dates.one_day * py::float_(date.serial);
  } catch (const py::error_already_set&) {
    throw Error(ErrorCode::kOverflow);  // outside the years datetime can hold
  }
}

// A str as UTF-8; one that has none (a lone surrogate) raises UnicodeEncodeError.
std::string Utf8Text(py::handle text) {
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (bytes == nullptr) throw py::error_already_set();
  // The explicit size keeps a text with embedded NUL characters whole.
  return std::string(bytes, static_cast<size_t>(size));
}

// A str is copied directly; other cells take the route through Variant, so True becomes "True" and
// None an empty text. A list inside a cell is refused, because text arrays have no text form.
std::string CellText(py::handle cell) {
  if (py::isinstance<py::str>(cell)) return Utf8Text(cell);
  return TextForm(ToVariant(cell));
}

// Other sequences are left out on purpose of the test: a str is a sequence too, and must not be
// taken for a row of characters.
bool IsRowList(py::handle value) {
  return py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value);
}

// The array is one-dimensional with indices from 1. An empty list gives the bounds 1 to 0, which
// is one dimension without cells.
TextArray FlatTextArray(const py::sequence& items) {
  const auto count = static_cast<int32_t>(items.size());
  TextArray array({ArrayBounds{1, count}});
  for (int32_t i = 0; i < count; ++i) array.At({i + 1}) = CellText(items[i]);
  return array;
}

// An int, or a whole number of another kind that says so with __index__ (numpy's).
bool IsWholeNumber(py::handle value) {
  // A bool passes this test as well, because Python's bool derives from int; callers that must
  // tell them apart have to test for bool first.
  return py::isinstance<py::int_>(value) ||
         (PyIndex_Check(value.ptr()) && !py::isinstance<py::float_>(value));
}

}  // namespace

int32_t ToInt32(py::handle value) {
  if (!IsWholeNumber(value)) throw Error(ErrorCode::kTypeMismatch);
  // PyNumber_Index returns a new reference, hence the steal, or null with a Python exception set
  // when __index__ raised.
  py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!whole) throw py::error_already_set();
  int overflow = 0;
  // Integers too big for long long are reported through the flag instead of a Python
  // OverflowError, so 10**30 and 2147483648 fail alike with kOverflow.
  long long number = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
  if (overflow != 0 || number < INT32_MIN || number > INT32_MAX) {
    throw Error(ErrorCode::kOverflow);
  }
  return static_cast<int32_t>(number);
}

int16_t ToInt16(py::handle value) {
  // The type check and the 32-bit range come from ToInt32; 40000 passes there and fails the
  // narrower test below.
  int32_t number = ToInt32(value);
  if (number < INT16_MIN || number > INT16_MAX) throw Error(ErrorCode::kOverflow);
  return static_cast<int16_t>(number);
}

Variant ToVariant(py::handle value) {
  if (value.is_none()) return Variant();
  if (value.is(NullObject())) return Variant::Null();
  // Must come before the whole-number test, or True would turn into the integer 1.
  if (py::isinstance<py::bool_>(value)) return Variant(value.cast<bool>());
  if (IsWholeNumber(value)) return Variant(ToInt32(value));
  if (py::isinstance<py::float_>(value)) return Variant(value.cast<double>());
  if (py::isinstance<py::str>(value)) return Variant(Utf8Text(value));
  if (py::isinstance<Object>(value)) return Variant(value.cast<std::shared_ptr<Object>>());
  if (py::isinstance<ErrorValue>(value)) return Variant(value.cast<ErrorValue>());
  DateValue date;
  if (ToDate(value, &date)) return Variant(date);
  if (IsRowList(value)) {
    py::sequence items = py::reinterpret_borrow<py::sequence>(value);
    // The first item decides the shape: [["a"], ["b"]] is two-dimensional, while ["a", "b"] and []
    // are one-dimensional. A later item that does not fit is refused by the function chosen here.
    if (items.size() > 0 && IsRowList(items[0])) return Variant(ToTextArray(value));
    return Variant(FlatTextArray(items));
  }
  throw Error(ErrorCode::kTypeMismatch);
}

py::object FromVariant(const Variant& value) {
  switch (value.Kind()) {
    case VariantKind::kEmpty:
      return py::none();
    case VariantKind::kNull:
      return NullObject();
    case VariantKind::kBoolean:
      return py::bool_(value.AsBoolean());
    case VariantKind::kInt16:
      return py::int_(value.AsInt16());
    case VariantKind::kInt32:
      return py::int_(value.AsInt32());
    case VariantKind::kDouble:
      return py::float_(value.AsDouble());
    case VariantKind::kDate:
      return FromDate(value.AsDate());
    case VariantKind::kText:
      return py::str(value.AsText());
    case VariantKind::kTextArray:
      return FromTextArray(value.AsTextArray());
    case VariantKind::kObject: {
      py::object object = py::cast(value.AsObject());
      // An empty object reference casts to None, which has no instance to mark.
      if (!object.is_none()) MarkInstanceThread(object);  // handed out on this thread
      return object;
    }
    case VariantKind::kError:
      return py::cast(value.AsError());
  }
  return py::none();
}

void CheckWindows1252(py::handle text, const char* member) {
  if (!py::isinstance<py::str>(text)) return;
  // Python's own cp1252 codec makes the decision; in strict mode it fails at the first character
  // it cannot encode.
  PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "cp1252", "strict");
  if (bytes != nullptr) {
    Py_DECREF(bytes);
    return;
  }
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
  // Constructing this takes over the pending exception and clears Python's error indicator, so the
  // calls below start without an error set.
  py::error_already_set failure;
  Py_ssize_t start = 0;
  // The start position counts code points, as PyUnicode_ReadChar expects. In "5 ≤ 6" it is 2, and
  // the message shows U+2264.
  PyUnicodeEncodeError_GetStart(failure.value().ptr(), &start);
  const Py_UCS4 character = PyUnicode_ReadChar(text.ptr(), start);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  const std::string shown =
      py::repr(py::reinterpret_steal<py::str>(PyUnicode_FromOrdinal(static_cast<int>(character))))
          .cast<std::string>();
  throw py::value_error(std::string(member) + ": the character " + shown + " (" + code +
                        ") cannot be written in Windows-1252 (WireEncoding is "
                        "Windows1252Strict)");
}

// Checks the shape of the whole list first and copies cells in a second pass, so a ragged list
// fails before the array is allocated. An empty outer list gives a two-dimensional array of 0 by
// 0.
TextArray ToTextArray(py::handle rows) {
  if (!IsRowList(rows)) throw Error(ErrorCode::kTypeMismatch);
  py::sequence row_list = py::reinterpret_borrow<py::sequence>(rows);
  const auto row_count = static_cast<int32_t>(row_list.size());
  int32_t column_count = 0;
  for (int32_t r = 0; r < row_count; ++r) {
    py::handle row = row_list[r];
    if (!IsRowList(row)) throw Error(ErrorCode::kSubscriptOutOfRange);
    const auto length = static_cast<int32_t>(py::len(row));
    // The first row sets the column count, so it has nothing to be compared with.
    if (r > 0 && length != column_count) throw Error(ErrorCode::kSubscriptOutOfRange);
    column_count = length;
  }
  TextArray array = TextArray::Make2D(row_count, column_count);
  for (int32_t r = 0; r < row_count; ++r) {
    py::sequence row = row_list[r];
    // Python counts from 0 and the array from 1: item [0][2] lands in row 1, column 3.
    for (int32_t c = 0; c < column_count; ++c) array.At(r + 1, c + 1) = CellText(row[c]);
  }
  return array;
}

// Walks the array's own bounds, so lower bounds other than 1 work, but they are not kept in the
// list.
py::list FromTextArray(const TextArray& array) {
  py::list out;
  if (array.Dimensions() == 1) {
    for (int32_t i = array.LowerBound(1); i <= array.UpperBound(1); ++i) {
      out.append(py::str(array.At({i})));
    }
    return out;
  }
  // This also refuses an array with no dimension, such as a default-constructed one.
  if (array.Dimensions() != 2) throw Error(ErrorCode::kTypeMismatch);
  for (int32_t r = array.LowerBound(1); r <= array.UpperBound(1); ++r) {
    py::list row;
    for (int32_t c = array.LowerBound(2); c <= array.UpperBound(2); ++c) {
      row.append(py::str(array.At(r, c)));
    }
    out.append(std::move(row));
  }
  return out;
}

void BindValues(py::module_& module) {
  py::class_<NullSentinel>(module, "NullType", "The type of zorvanetic.Null.")
      .def("__repr__", [](const NullSentinel&) { return "zorvanetic.Null"; })
      .def("__bool__", [](const NullSentinel&) { return false; });
  // The cast needs the class registered just above, so this order matters.
  NullObject() = py::cast(NullSentinel{});
  module.attr("Null") = NullObject();

  // The code is read-only in Python, so the hash made from it stays the same while the object is a
  // dictionary key.
  py::class_<ErrorValue>(module, "ErrorValue", "A value of the error kind, carrying its code.")
      .def(py::init([](int32_t code) { return ErrorValue{code}; }), py::arg("code"))
      .def_readonly("code", &ErrorValue::code)
      .def("__eq__", [](const ErrorValue& a, const ErrorValue& b) { return a == b; })
      .def("__hash__", [](const ErrorValue& e) { return py::hash(py::int_(e.code)); })
      .def("__repr__", [](const ErrorValue& e) {
        return "zorvanetic.ErrorValue(" + std::to_string(e.code) + ")";
      });

  // The shared_ptr holder lets Python and C++ share ownership, and it is what the casts in
  // ToVariant and FromVariant rely on. With dynamic_attr, Python code can set attributes of its
  // own on the objects.
  py::class_<Object, std::shared_ptr<Object>>(module, "Object", py::dynamic_attr(),
                                              "Base of the library's shared objects.");

  py::enum_<platform::WireEncoding>(module, "WireEncoding")
      .value("Utf8", platform::WireEncoding::kUtf8)
      .value("Windows1252", platform::WireEncoding::kWindows1252)
      .value("Windows1252Strict", kWindows1252Strict);
}

}  // namespace zorvanetic::python
