/*
 * Stores text cells for arrays of any number of dimensions, each with its own lower and upper
 * bound, in one flat vector. An access checks its indices against the bounds and turns them into
 * an offset into that vector. The constructor and Redim set bounds and cells together, which keeps
 * the number of cells equal to the product of the dimension counts. The implementation is
 * allocated on demand; an array without one, such as a default-constructed or moved-from array,
 * reads as having no dimension.
 */
#include "zorvanetic/automation/text_array.h"

#include <vector>

#include "zorvanetic/automation/error.h"

namespace zorvanetic {

struct TextArray::Impl {
  std::vector<ArrayBounds> bounds;
  std::vector<std::string> cells;  // first dimension varies fastest
  bool fixed = false;

  // The fixed flag takes part, so two arrays with the same cells differ if just one is fixed.
  bool operator==(const Impl&) const = default;
};

namespace {

// Arrays beyond this many cells are refused rather than attempted.
constexpr int64_t kMaxCells = int64_t{1} << 31;

size_t CellCount(std::span<const ArrayBounds> bounds) {
  // Without this, the empty product would give one cell to an array that has no dimension.
  if (bounds.empty()) return 0;
  int64_t count = 1;
  for (const ArrayBounds& b : bounds) {
    count *= b.Count();
    // The limit itself is allowed: 65536 by 32768 cells passes, and one more row is refused.
    if (count > kMaxCells) throw Error(ErrorCode::kOutOfMemory);
  }
  return static_cast<size_t>(count);
}

[[noreturn]] void OutOfRange() { throw Error(ErrorCode::kSubscriptOutOfRange); }

// What an array without an implementation reads as: no dimension, not fixed.
const std::vector<ArrayBounds> kNoBounds;

// Each index contributes its distance from the lower bound times the size of the dimensions before
// it. With bounds 1 to 3 and 1 to 4, the indices (2, 3) give 1 * 1 + 2 * 3 = 7.
size_t Offset(const std::vector<ArrayBounds>& bounds, std::span<const int32_t> indices) {
  // Refusing empty bounds matters to the At methods: they pass kNoBounds when there is no
  // implementation and dereference it only after this call has returned.
  if (indices.size() != bounds.size() || bounds.empty()) OutOfRange();
  size_t offset = 0;
  size_t stride = 1;
  for (size_t d = 0; d < bounds.size(); ++d) {
    const ArrayBounds& b = bounds[d];
    if (indices[d] < b.lower || indices[d] > b.upper) OutOfRange();
    // The subtraction is widened because the lower bound can be negative: 2147483647 minus -1 does
    // not fit in 32 bits.
    offset += static_cast<size_t>(int64_t{indices[d]} - b.lower) * stride;
    stride *= static_cast<size_t>(b.Count());
  }
  return offset;
}

// Gives the same result as Offset for two indices without the loop; (2, 3) in a 3 by 4 array is
// again 7. The size test also stops arrays without an implementation.
size_t Offset2(const std::vector<ArrayBounds>& bounds, int32_t row, int32_t column) {
  if (bounds.size() != 2) OutOfRange();
  const ArrayBounds& r = bounds[0];
  const ArrayBounds& c = bounds[1];
  if (row < r.lower || row > r.upper || column < c.lower || column > c.upper) OutOfRange();
  return static_cast<size_t>(int64_t{row} - r.lower) +
         static_cast<size_t>(int64_t{column} - c.lower) * static_cast<size_t>(r.Count());
}

}  // namespace

// An upper bound below the lower one means an empty dimension, so 1 to 0 counts zero cells. The
// arithmetic is 64-bit because the full int32_t range has 4294967296 values.
int64_t ArrayBounds::Count() const { return upper >= lower ? int64_t{upper} - lower + 1 : 0; }

TextArray::TextArray() = default;

TextArray::TextArray(std::span<const ArrayBounds> bounds) : impl_(std::make_unique<Impl>()) {
  impl_->cells.resize(CellCount(bounds));
  impl_->bounds.assign(bounds.begin(), bounds.end());
}

TextArray::TextArray(std::initializer_list<ArrayBounds> bounds)
    : TextArray(std::span<const ArrayBounds>(bounds.begin(), bounds.size())) {}

// Copies are deep and include the fixed flag.
TextArray::TextArray(const TextArray& other)
    : impl_(other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr) {}

TextArray::TextArray(TextArray&& other) noexcept = default;

TextArray& TextArray::operator=(const TextArray& other) {
  // The new copy is complete before the old contents are released, so a failed allocation leaves
  // this array as it was.
  if (this != &other) impl_ = other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr;
  return *this;
}

TextArray& TextArray::operator=(TextArray&& other) noexcept = default;

TextArray::~TextArray() = default;

TextArray TextArray::Make2D(int32_t rows, int32_t columns) {
  return TextArray({{1, rows}, {1, columns}});
}

size_t TextArray::Dimensions() const { return impl_ ? impl_->bounds.size() : 0; }

int32_t TextArray::LowerBound(size_t dimension) const {
  // Dimensions are numbered from 1. Without an implementation Dimensions() is 0, so this test also
  // protects the dereference below.
  if (dimension < 1 || dimension > Dimensions()) OutOfRange();
  return impl_->bounds[dimension - 1].lower;
}

int32_t TextArray::UpperBound(size_t dimension) const {
  if (dimension < 1 || dimension > Dimensions()) OutOfRange();
  return impl_->bounds[dimension - 1].upper;
}

std::span<const ArrayBounds> TextArray::Bounds() const {
  return impl_ ? std::span<const ArrayBounds>(impl_->bounds) : std::span<const ArrayBounds>();
}

const std::string& TextArray::At(std::span<const int32_t> indices) const {
  const std::vector<ArrayBounds>& bounds = impl_ ? impl_->bounds : kNoBounds;
  size_t offset = Offset(bounds, indices);
  return impl_->cells[offset];
}
std::string& TextArray::At(std::span<const int32_t> indices) {
  const std::vector<ArrayBounds>& bounds = impl_ ? impl_->bounds : kNoBounds;
  size_t offset = Offset(bounds, indices);
  return impl_->cells[offset];
}
const std::string& TextArray::At(std::initializer_list<int32_t> indices) const {
  return At(std::span<const int32_t>(indices.begin(), indices.size()));
}
std::string& TextArray::At(std::initializer_list<int32_t> indices) {
  return At(std::span<const int32_t>(indices.begin(), indices.size()));
}
const std::string& TextArray::At(int32_t row, int32_t column) const {
  size_t offset = Offset2(impl_ ? impl_->bounds : kNoBounds, row, column);
  return impl_->cells[offset];
}
std::string& TextArray::At(int32_t row, int32_t column) {
  size_t offset = Offset2(impl_ ? impl_->bounds : kNoBounds, row, column);
  return impl_->cells[offset];
}

bool TextArray::Fixed() const { return impl_ && impl_->fixed; }

void TextArray::SetFixed(bool fixed) {
  if (!impl_) {
    // An array without an implementation already reads as not fixed. Setting the flag does need
    // one, which then has no dimension.
    if (!fixed) return;
    impl_ = std::make_unique<Impl>();
  }
  impl_->fixed = fixed;
}

void TextArray::Redim(std::span<const ArrayBounds> bounds) {
  if (Fixed()) throw Error(ErrorCode::kArrayFixedOrLocked);
  // The new cells are built before anything changes, so bounds that are refused leave the old
  // array intact. Old contents are not carried over; the cells start empty.
  std::vector<std::string> cells(CellCount(bounds));
  if (!impl_) impl_ = std::make_unique<Impl>();
  impl_->bounds.assign(bounds.begin(), bounds.end());
  impl_->cells = std::move(cells);
}

void TextArray::Redim(std::initializer_list<ArrayBounds> bounds) {
  Redim(std::span<const ArrayBounds>(bounds.begin(), bounds.size()));
}

bool TextArray::operator==(const TextArray& other) const {
  // Stands in for a missing implementation, so a default-constructed array equals one whose
  // implementation has no dimension and is not fixed.
  static const Impl kEmpty;
  return (impl_ ? *impl_ : kEmpty) == (other.impl_ ? *other.impl_ : kEmpty);
}

}  // namespace zorvanetic
