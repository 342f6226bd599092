#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/export.h"

namespace zorvanetic {

enum class VariantKind {
  kEmpty,
  kNull,
  kBoolean,
  kInt16,
  kInt32,
  kDouble,
  kDate,
  kText,
  kTextArray,
  kObject,
  kError,
};

struct NullValue {
  bool operator==(const NullValue&) const = default;
};
// A date as days since 1899-12-30, the fraction being the time of day.
struct DateValue {
  double serial = 0;
  bool operator==(const DateValue&) const = default;
};
// An error value (a variant of the error kind), carrying its code.
struct ErrorValue {
  int32_t code = 0;
  bool operator==(const ErrorValue&) const = default;
};

// A tagged value. Object references are shared: copying a Variant that holds an
// object copies the reference, not the object. An object Variant may hold an
// unset (null) reference.
//
// Its layout is fixed: kStorageBytes of storage aligned as a pointer, which only the library
// reads or writes, so a program built against these headers keeps working with a later library
// of the same soname whatever the library keeps there (a value of a new kind must fit the same
// storage). A Variant is a value on the hot path: it holds a text or a number without a heap
// allocation of its own.
class ZORVANETIC_API Variant {
 public:
  static constexpr size_t kStorageBytes = 40;

  Variant();
  Variant(NullValue);
  Variant(bool b);
  Variant(int16_t i);
  Variant(int32_t i);
  Variant(double d);
  Variant(DateValue d);
  Variant(std::string s);
  Variant(std::string_view s);
  Variant(const char* s);
  Variant(TextArray a);
  Variant(ObjectRef o);
  template <typename T>
  requires std::is_base_of_v<Object, T> Variant(std::shared_ptr<T> o)
      : Variant(ObjectRef(std::move(o))) {}
  Variant(ErrorValue e);

  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  static Variant Null() { return Variant(NullValue{}); }

  VariantKind Kind() const;
  bool IsEmpty() const { return Kind() == VariantKind::kEmpty; }
  bool IsNull() const { return Kind() == VariantKind::kNull; }
  bool IsText() const { return Kind() == VariantKind::kText; }
  bool IsObject() const { return Kind() == VariantKind::kObject; }
  // Boolean, 16- and 32-bit integers, double and date count as numbers.
  bool IsNumber() const;

  // Typed access; throws 13 when the Variant holds another kind.
  bool AsBoolean() const;
  int16_t AsInt16() const;
  int32_t AsInt32() const;
  double AsDouble() const;
  DateValue AsDate() const;
  const std::string& AsText() const;
  const TextArray& AsTextArray() const;
  TextArray& AsTextArray();
  const ObjectRef& AsObject() const;
  ErrorValue AsError() const;

  // Same kind and equal values (objects: the same reference).
  bool operator==(const Variant& other) const;

 private:
  struct ZORVANETIC_HIDDEN Value;
  Value& value();
  const Value& value() const;

  alignas(void*) unsigned char storage_[kStorageBytes];
};

// The text form of a value, as used when a value is joined to a text: text
// unchanged, integers in decimal, Empty and Null empty, Booleans "True"/"False",
// doubles in the shortest form that reads back exactly (with "."), dates as
// "YYYY-MM-DD", "HH:MM:SS" or both, an object through its default value.
// Arrays, error values, unset objects and objects without a default value
// throw 13 (Type mismatch).
ZORVANETIC_API std::string TextForm(const Variant& value);

// Decimal with a leading minus sign when negative.
ZORVANETIC_API std::string DecimalText(int64_t value);

// Text to signed 32-bit integer: an optional sign followed by decimal digits.
// Empty text or anything else throws 13; a number outside the range throws 6.
ZORVANETIC_API int32_t TextToInt32(std::string_view text);

// A Variant to a 16-bit integer the way an automation call coerces an argument:
// integers and Booleans directly, doubles rounded half to even, texts parsed;
// throws 13 for what is not a number and 6 outside the range.
ZORVANETIC_API int16_t VariantToInt16(const Variant& value);
ZORVANETIC_API int32_t VariantToInt32(const Variant& value);

}  // namespace zorvanetic
