/*
 * Keeps one value of eleven kinds in fixed storage inside a Variant and converts it to text or
 * integers. The constructors build a std::variant in that storage, value() gives access to it, and
 * the destructor ends it. The As methods demand the exact kind, whereas TextForm, VariantToInt16
 * and VariantToInt32 convert between kinds. Values that do not fit are reported as an Error with
 * kTypeMismatch or kOverflow.
 */
#include "zorvanetic/automation/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <variant>

#include "zorvanetic/automation/error.h"

namespace zorvanetic {

// The value proper, in the Variant's storage; the alternatives in the order of VariantKind.
struct Variant::Value : std::variant<std::monostate, NullValue, bool, int16_t, int32_t, double,
                                     DateValue, std::string, TextArray, ObjectRef, ErrorValue> {
  using variant::variant;
};

// The storage is raw bytes, so its size and alignment are checked here, where Value is a complete
// type. A larger alternative stops the build instead of overrunning the storage.
Variant::Value& Variant::value() {
  static_assert(sizeof(Value) <= kStorageBytes, "a Variant's value must fit its fixed storage");
  static_assert(alignof(Value) <= alignof(void*));
  return *std::launder(reinterpret_cast<Value*>(storage_));
}
const Variant::Value& Variant::value() const {
  return *std::launder(reinterpret_cast<const Value*>(storage_));
}

// Each constructor places one Value in the raw storage, and it lives until the destructor.
// Assignment therefore goes through the existing Value and does not construct over it.
Variant::Variant() { new (storage_) Value(); }
Variant::Variant(NullValue) { new (storage_) Value(NullValue{}); }
Variant::Variant(bool b) { new (storage_) Value(b); }
Variant::Variant(int16_t i) { new (storage_) Value(i); }
Variant::Variant(int32_t i) { new (storage_) Value(i); }
Variant::Variant(double d) { new (storage_) Value(d); }
Variant::Variant(DateValue d) { new (storage_) Value(d); }
Variant::Variant(std::string s) { new (storage_) Value(std::move(s)); }
Variant::Variant(std::string_view s) { new (storage_) Value(std::string(s)); }
// Without this overload a string literal would choose the bool constructor, as pointer to bool is
// a built-in conversion. The pointer must not be null.
Variant::Variant(const char* s) { new (storage_) Value(std::string(s)); }
Variant::Variant(TextArray a) { new (storage_) Value(std::move(a)); }
Variant::Variant(ObjectRef o) { new (storage_) Value(std::move(o)); }
Variant::Variant(ErrorValue e) { new (storage_) Value(e); }

Variant::Variant(const Variant& other) { new (storage_) Value(other.value()); }
// The source keeps its kind and holds a moved-from value, so it can still be destroyed or
// assigned.
Variant::Variant(Variant&& other) noexcept { new (storage_) Value(std::move(other.value())); }
Variant& Variant::operator=(const Variant& other) {
  value() = other.value();
  return *this;
}
Variant& Variant::operator=(Variant&& other) noexcept {
  value() = std::move(other.value());
  return *this;
}
Variant::~Variant() { value().~Value(); }

// The cast holds only while the alternatives of Value and the enumerators of VariantKind are in
// the same order; a new kind must go into both at the same position.
VariantKind Variant::Kind() const { return static_cast<VariantKind>(value().index()); }

bool Variant::operator==(const Variant& other) const {
  // Kinds have to match as well as values: a 16-bit 5 is not equal to a 32-bit 5, and a NaN is not
  // equal to itself.
  return static_cast<const Value::variant&>(value()) ==
         static_cast<const Value::variant&>(other.value());
}

namespace {

[[noreturn]] void TypeMismatch() { throw Error(ErrorCode::kTypeMismatch); }
[[noreturn]] void Overflow() { throw Error(ErrorCode::kOverflow); }

std::string DoubleText(double d) {
  if (std::isnan(d) || std::isinf(d)) TypeMismatch();
  char buffer[64];
  // Without a format, to_chars writes the shortest text that reads back as the same double,
  // independent of the locale: 0.1 gives "0.1" and 2.0 gives "2".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string text(buffer, result.ptr);
  if (text == "-0") text = "0";
  return text;
}

// Civil date from a day count since 1899-12-30 (Howard Hinnant's algorithm).
std::string DateText(double serial) {
  if (std::isnan(serial) || std::isinf(serial) || std::fabs(serial) > 3e6) TypeMismatch();
  // Rounding down keeps the fraction at or above zero for days before the epoch too: -0.75 becomes
  // day -1 at 06:00.
  double whole = std::floor(serial);
  int64_t seconds = std::llround((serial - whole) * 86400.0);
  int64_t days = static_cast<int64_t>(whole);
  // Rounding to seconds can reach a full day: 1.999999 gives 86400 seconds and is carried over to
  // day 2 at midnight.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  int64_t z = days - 25569 + 719468;  // 1899-12-30 is 25569 days before 1970-01-01
  // Integer division truncates toward zero, so a negative z is shifted first to make the quotient
  // round down.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March, which puts the leap day at the end of the year: mp 0 is March
  // and mp 10 is January. Serial 2 runs through z 693901, era 4, yoe 299, doy 306 and mp 10 to day
  // 1 of month 1.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to a count that began in the previous March, so the year moves on
  // by one: 1899 becomes 1900 for serial 2.
  if (m <= 2) ++y;
  char buffer[128];
  // Day 0 with a time is written as a time alone: 0.75 gives "18:00:00", 2.25 gives "1900-01-01
  // 06:00:00" and 0 gives "1899-12-30".
  bool has_date = days != 0;
  bool has_time = seconds != 0;
  if (has_date && has_time) {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
  } else if (has_time) {
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d));
  }
  return buffer;
}

int64_t RoundHalfEven(double d) {
  // The limit also refuses infinities and keeps the cast below within int64_t; converting a double
  // that does not fit would be undefined.
  if (std::isnan(d) || std::fabs(d) > 9e15) Overflow();
  return static_cast<int64_t>(std::nearbyint(d));  // default rounding mode: to nearest even
}

// Shared first step of VariantToInt16 and VariantToInt32, which then apply their own range. True
// counts as -1. Text must be a whole decimal number, so "2.5" is a type mismatch while the double
// 2.5 gives 2.
int64_t VariantToInt64(const Variant& value) {
  switch (value.Kind()) {
    case VariantKind::kEmpty:
      return 0;
    case VariantKind::kBoolean:
      return value.AsBoolean() ? -1 : 0;
    case VariantKind::kInt16:
      return value.AsInt16();
    case VariantKind::kInt32:
      return value.AsInt32();
    case VariantKind::kDouble:
      return RoundHalfEven(value.AsDouble());
    case VariantKind::kDate:
      return RoundHalfEven(value.AsDate().serial);
    case VariantKind::kText:
      return TextToInt32(value.AsText());
    default:
      TypeMismatch();
  }
}

}  // namespace

namespace {

// An object's text is that of its default value, which may itself be an object
// with a default value. A chain this deep is taken for a cycle.
constexpr int kMaxDefaultValueDepth = 32;

// Follows default values in a loop until one is not an object, so TextForm is not re-entered for
// objects. An empty reference, an object without a default value, or 32 objects in a row end in a
// type mismatch.
std::string ObjectText(ObjectRef object) {
  for (int depth = 0; depth < kMaxDefaultValueDepth; ++depth) {
    if (!object) TypeMismatch();
    std::optional<Variant> inner = object->DefaultValue();
    if (!inner) TypeMismatch();
    if (!inner->IsObject()) return TextForm(*inner);
    // The reference is copied, which keeps the next object alive after inner is destroyed at the
    // end of this pass.
    object = inner->AsObject();
  }
  TypeMismatch();
}

}  // namespace

// Goes by kind alone: booleans and dates count as numbers, but a text of digits or an empty value
// does not, although VariantToInt32 accepts both.
bool Variant::IsNumber() const {
  switch (Kind()) {
    case VariantKind::kBoolean:
    case VariantKind::kInt16:
    case VariantKind::kInt32:
    case VariantKind::kDouble:
    case VariantKind::kDate:
      return true;
    default:
      return false;
  }
}

bool Variant::AsBoolean() const {
  if (auto* b = std::get_if<bool>(&value())) return *b;
  TypeMismatch();
}
int16_t Variant::AsInt16() const {
  if (auto* i = std::get_if<int16_t>(&value())) return *i;
  TypeMismatch();
}
// No widening takes place: a 16-bit integer fails here and has to go through VariantToInt32.
int32_t Variant::AsInt32() const {
  if (auto* i = std::get_if<int32_t>(&value())) return *i;
  TypeMismatch();
}
double Variant::AsDouble() const {
  if (auto* d = std::get_if<double>(&value())) return *d;
  TypeMismatch();
}
DateValue Variant::AsDate() const {
  if (auto* d = std::get_if<DateValue>(&value())) return *d;
  TypeMismatch();
}
const std::string& Variant::AsText() const {
  if (auto* s = std::get_if<std::string>(&value())) return *s;
  TypeMismatch();
}
const TextArray& Variant::AsTextArray() const {
  if (auto* a = std::get_if<TextArray>(&value())) return *a;
  TypeMismatch();
}
// The reference is to the stored array itself, so changes to its cells change this Variant.
TextArray& Variant::AsTextArray() {
  if (auto* a = std::get_if<TextArray>(&value())) return *a;
  TypeMismatch();
}
const ObjectRef& Variant::AsObject() const {
  if (auto* o = std::get_if<ObjectRef>(&value())) return *o;
  TypeMismatch();
}
ErrorValue Variant::AsError() const {
  if (auto* e = std::get_if<ErrorValue>(&value())) return *e;
  TypeMismatch();
}

std::string DecimalText(int64_t value) { return std::to_string(value); }

std::string TextForm(const Variant& value) {
  switch (value.Kind()) {
    case VariantKind::kEmpty:
    case VariantKind::kNull:
      return std::string();
    case VariantKind::kBoolean:
      return value.AsBoolean() ? "True" : "False";
    case VariantKind::kInt16:
      return DecimalText(value.AsInt16());
    case VariantKind::kInt32:
      return DecimalText(value.AsInt32());
    case VariantKind::kDouble:
      return DoubleText(value.AsDouble());
    case VariantKind::kDate:
      return DateText(value.AsDate().serial);
    case VariantKind::kText:
      return value.AsText();
    case VariantKind::kObject:
      return ObjectText(value.AsObject());
    case VariantKind::kTextArray:
    // Arrays and error values have no text form and fall through to the type mismatch below.
    case VariantKind::kError:
      break;
  }
  TypeMismatch();
}

int32_t TextToInt32(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Catches an empty text as well as a sign with no digits after it.
  if (pos == text.size()) TypeMismatch();
  int64_t magnitude = 0;
  bool too_large = false;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c < '0' || c > '9') TypeMismatch();
    // Once the number is too large, adding up stops but the digits are still checked, so
    // "99999999999x" is a type mismatch and not an overflow.
    if (!too_large) {
      magnitude = magnitude * 10 + (c - '0');
      // The limit is 2^31 and not one less because "-2147483648" needs that magnitude; a positive
      // "2147483648" is refused by the range test after the loop.
      if (magnitude > (int64_t{1} << 31)) too_large = true;
    }
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (too_large || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    Overflow();
  }
  return static_cast<int32_t>(value);
}

// The range is tested after rounding: 32767.4 gives 32767, while 32767.5 rounds to 32768 and
// overflows.
int16_t VariantToInt16(const Variant& value) {
  int64_t v = VariantToInt64(value);
  if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
    Overflow();
  return static_cast<int16_t>(v);
}

// Needed even after the shared conversion, because doubles and dates can arrive there far outside
// 32 bits.
int32_t VariantToInt32(const Variant& value) {
  int64_t v = VariantToInt64(value);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    Overflow();
  return static_cast<int32_t>(v);
}

}  // namespace zorvanetic
