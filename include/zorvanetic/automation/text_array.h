#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zorvanetic/export.h"

namespace zorvanetic {

struct ArrayBounds {
  int32_t lower = 1;
  int32_t upper = 0;
  int64_t Count() const { return upper >= lower ? int64_t{upper} - lower + 1 : 0; }
  bool operator==(const ArrayBounds&) const = default;
};

// An array of texts with any number of dimensions, each with its own lower and
// upper bound. The parameter list travels as a two-dimensional one (rows, columns).
class ZORVANETIC_API TextArray {
 public:
  TextArray() = default;  // not dimensioned yet
  explicit TextArray(std::vector<ArrayBounds> bounds);

  // rows x columns, both counted from 1.
  static TextArray Make2D(int32_t rows, int32_t columns);

  size_t Dimensions() const { return bounds_.size(); }
  // dimension counts from 1, as in LBound/UBound; throws 9 for a dimension that does not exist.
  int32_t LowerBound(size_t dimension) const;
  int32_t UpperBound(size_t dimension) const;
  const std::vector<ArrayBounds>& Bounds() const { return bounds_; }

  // Element access with one index per dimension; throws 9 when outside the bounds.
  const std::string& At(const std::vector<int32_t>& indices) const;
  std::string& At(const std::vector<int32_t>& indices);
  // Shorthand for two-dimensional arrays.
  const std::string& At(int32_t row, int32_t column) const;
  std::string& At(int32_t row, int32_t column);

  // A fixed (or locked) array cannot be re-dimensioned: Redim throws 10.
  bool Fixed() const { return fixed_; }
  void SetFixed(bool fixed) { fixed_ = fixed; }
  void Redim(std::vector<ArrayBounds> bounds);

  bool operator==(const TextArray& other) const = default;

 private:
  size_t Offset(const std::vector<int32_t>& indices) const;
  size_t Offset2(int32_t row, int32_t column) const;

  std::vector<ArrayBounds> bounds_;
  std::vector<std::string> cells_;  // first dimension varies fastest
  bool fixed_ = false;
};

}  // namespace zorvanetic
