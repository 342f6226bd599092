/*
 * Keeps a text array of any number of dimensions in one flat vector, with inclusive bounds for
 * each dimension. Offset and Offset2 check the indices and compute the position, the first
 * dimension running fastest, and they must agree on that layout. The cell vector is sized from the
 * bounds, so the two have to change together, as they do in the constructor and in Redim.
 */
#include "zorvanetic/automation/text_array.h"

#include "zorvanetic/automation/error.h"

namespace zorvanetic {

namespace {

// Arrays beyond this many cells are refused rather than attempted.
constexpr int64_t kMaxCells = int64_t{1} << 31;

// An array without dimensions has no cells, although an empty product would be 1. The limit is
// tested after each dimension, so an oversized request fails before memory is asked for.
size_t CellCount(const std::vector<ArrayBounds>& bounds) {
  if (bounds.empty()) return 0;
  int64_t count = 1;
  for (const ArrayBounds& b : bounds) {
    count *= b.Count();
    if (count > kMaxCells) throw Error(ErrorCode::kOutOfMemory);
  }
  return static_cast<size_t>(count);
}

[[noreturn]] void OutOfRange() { throw Error(ErrorCode::kSubscriptOutOfRange); }

}  // namespace

// The cell count reads the member, not the moved-from parameter, so bounds_ must be initialised
// before cells_.
TextArray::TextArray(std::vector<ArrayBounds> bounds)
    : bounds_(std::move(bounds)), cells_(CellCount(bounds_)) {}

TextArray TextArray::Make2D(int32_t rows, int32_t columns) {
  return TextArray({{1, rows}, {1, columns}});
}

// Dimensions are numbered from 1; 0 or a number past the last one throws.
int32_t TextArray::LowerBound(size_t dimension) const {
  if (dimension < 1 || dimension > bounds_.size()) OutOfRange();
  return bounds_[dimension - 1].lower;
}

int32_t TextArray::UpperBound(size_t dimension) const {
  if (dimension < 1 || dimension > bounds_.size()) OutOfRange();
  return bounds_[dimension - 1].upper;
}

// With bounds 1 to 2 and 1 to 3, the indices (2, 3) give (2 - 1) * 1 + (3 - 1) * 2 = 5, the last
// of six cells.
size_t TextArray::Offset(const std::vector<int32_t>& indices) const {
  if (indices.size() != bounds_.size() || bounds_.empty()) OutOfRange();
  size_t offset = 0;
  size_t stride = 1;
  for (size_t d = 0; d < bounds_.size(); ++d) {
    const ArrayBounds& b = bounds_[d];
    if (indices[d] < b.lower || indices[d] > b.upper) OutOfRange();
    // Subtracted in 64 bits because the distance between two 32-bit values may not fit in 32.
    offset += static_cast<size_t>(int64_t{indices[d]} - b.lower) * stride;
    stride *= static_cast<size_t>(b.Count());
  }
  return offset;
}

// The same layout as Offset, worked out for two dimensions without building an index vector: (2,
// 3) in a 2 by 3 array is again 1 + 2 * 2 = 5.
size_t TextArray::Offset2(int32_t row, int32_t column) const {
  if (bounds_.size() != 2) OutOfRange();
  const ArrayBounds& r = bounds_[0];
  const ArrayBounds& c = bounds_[1];
  if (row < r.lower || row > r.upper || column < c.lower || column > c.upper) OutOfRange();
  return static_cast<size_t>(int64_t{row} - r.lower) +
         static_cast<size_t>(int64_t{column} - c.lower) * static_cast<size_t>(r.Count());
}

const std::string& TextArray::At(const std::vector<int32_t>& indices) const {
  return cells_[Offset(indices)];
}
std::string& TextArray::At(const std::vector<int32_t>& indices) { return cells_[Offset(indices)]; }
const std::string& TextArray::At(int32_t row, int32_t column) const {
  return cells_[Offset2(row, column)];
}
std::string& TextArray::At(int32_t row, int32_t column) { return cells_[Offset2(row, column)]; }

// Old contents are dropped and the cells come back empty. A fixed array is refused before anything
// changes.
void TextArray::Redim(std::vector<ArrayBounds> bounds) {
  if (fixed_) throw Error(ErrorCode::kArrayFixedOrLocked);
  bounds_ = std::move(bounds);
  cells_.assign(CellCount(bounds_), std::string());
}

}  // namespace zorvanetic
