#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "zorvanetic/export.h"

namespace zorvanetic {

// One dimension's bounds, both included; a plain pair whose layout is part of the interface.
struct ArrayBounds {
  int32_t lower = 1;
  int32_t upper = 0;
  ZORVANETIC_API int64_t Count() const;
  bool operator==(const ArrayBounds&) const = default;
};

// An array of texts with any number of dimensions, each with its own lower and
// upper bound. The parameter list travels as a two-dimensional one (rows, columns).
// Copies are deep; a moved-from array is not dimensioned.
class ZORVANETIC_API TextArray {
 public:
  TextArray();  // not dimensioned yet
  explicit TextArray(std::span<const ArrayBounds> bounds);
  TextArray(std::initializer_list<ArrayBounds> bounds);
  TextArray(const TextArray& other);
  TextArray(TextArray&& other) noexcept;
  TextArray& operator=(const TextArray& other);
  TextArray& operator=(TextArray&& other) noexcept;
  ~TextArray();

  // rows x columns, both counted from 1.
  static TextArray Make2D(int32_t rows, int32_t columns);

  size_t Dimensions() const;
  // dimension counts from 1, as in LBound/UBound; throws 9 for a dimension that does not exist.
  int32_t LowerBound(size_t dimension) const;
  int32_t UpperBound(size_t dimension) const;
  // Valid until the array is re-dimensioned, assigned or destroyed.
  std::span<const ArrayBounds> Bounds() const;

  // Element access with one index per dimension; throws 9 when outside the bounds.
  const std::string& At(std::span<const int32_t> indices) const;
  std::string& At(std::span<const int32_t> indices);
  const std::string& At(std::initializer_list<int32_t> indices) const;
  std::string& At(std::initializer_list<int32_t> indices);
  // Shorthand for two-dimensional arrays.
  const std::string& At(int32_t row, int32_t column) const;
  std::string& At(int32_t row, int32_t column);

  // A fixed (or locked) array cannot be re-dimensioned: Redim throws 10.
  bool Fixed() const;
  void SetFixed(bool fixed);
  void Redim(std::span<const ArrayBounds> bounds);
  void Redim(std::initializer_list<ArrayBounds> bounds);

  // Same bounds, same cells and the same fixed mark.
  bool operator==(const TextArray& other) const;

 private:
  struct ZORVANETIC_HIDDEN Impl;
  std::unique_ptr<Impl> impl_;  // null when not dimensioned and not fixed
};

}  // namespace zorvanetic
