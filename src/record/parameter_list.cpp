#include "zorvanetic/record/parameter_list.h"

#include <algorithm>
#include <utility>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/line_text.h"

namespace zorvanetic {

namespace {

std::string MatchKey(std::string_view name) {
  return std::string(text::StripBlanks(text::UpperCase(name)));
}

[[noreturn]] void OutOfRange() { throw Error(ErrorCode::kSubscriptOutOfRange); }

}  // namespace

ParameterList::ParameterList() { ClearParameters(); }

void ParameterList::ClearParameters() {
  rows_ = 2;
  names_.assign(1, std::string());
  values_.assign(1, std::string());
  extra_rows_.clear();
  first_column_.clear();
  indexed_ = false;
}

void ParameterList::CheckWalk(bool matched) const {
  if (Columns() > kMaxColumns) throw Error(ErrorCode::kOverflow);
  if (!matched && Columns() == kMaxColumns) throw Error(ErrorCode::kOverflow);
}

int32_t ParameterList::FindKey(const std::string& key) const {
  EnsureIndex();
  auto it = first_column_.find(key);
  return it == first_column_.end() ? -1 : it->second;
}

void ParameterList::AppendColumn() {
  names_.emplace_back();
  values_.emplace_back();
  if (rows_ > 2) extra_rows_.emplace_back(static_cast<size_t>(rows_ - 2));
  if (indexed_) first_column_.try_emplace(std::string(), Columns() - 1);
}

void ParameterList::NameLastColumn(std::string name) {
  if (!indexed_) {
    names_.back() = std::move(name);
    return;
  }
  const int32_t last = Columns() - 1;
  auto free_key = first_column_.find(std::string());
  if (free_key != first_column_.end() && free_key->second == last) first_column_.erase(free_key);
  first_column_.try_emplace(MatchKey(name), last);
  names_.back() = std::move(name);
}

void ParameterList::SetParameterValue(std::string_view name, const Variant& value) {
  CheckLineText(name);
  if (Columns() > kMaxColumns) throw Error(ErrorCode::kOverflow);
  const int32_t column = FindKey(MatchKey(name));
  CheckWalk(column >= 0);
  if (rows_ < 2) OutOfRange();
  if (column >= 0) {
    values_[column] = TextForm(value);
    return;
  }
  if (!names_.back().empty()) AppendColumn();
  NameLastColumn(std::string(name));
  values_.back() = TextForm(value);
}

std::string ParameterList::GetParameterValue(std::string_view name) const {
  if (Columns() > kMaxColumns) throw Error(ErrorCode::kOverflow);
  const int32_t column = FindKey(MatchKey(name));
  CheckWalk(column >= 0);
  if (column < 0) return std::string();
  if (rows_ < 2) OutOfRange();
  return values_[column];
}

void ParameterList::GetParametersList(TextArray& list) const {
  if (Columns() > kMaxColumns) throw Error(ErrorCode::kOverflow);
  list.Redim({{1, rows_}, {1, Columns()}});
  for (int32_t c = 1; c <= Columns(); ++c) {
    list.At(1, c) = names_[c - 1];
    if (rows_ < 2) continue;
    list.At(2, c) = values_[c - 1];
    for (int32_t r = 3; r <= rows_; ++r) list.At(r, c) = extra_rows_[c - 1][r - 3];
  }
}

void ParameterList::SetParametersList(const TextArray& list) {
  if (list.Dimensions() != 2) OutOfRange();
  if (list.LowerBound(1) > 1 || list.LowerBound(2) > 1) OutOfRange();
  const int32_t rows = list.UpperBound(1);
  const int32_t columns = list.UpperBound(2);
  if (rows < 2 || columns < 1) OutOfRange();
  for (int32_t c = 1; c <= columns; ++c) CheckLineText(list.At(1, c));

  std::vector<std::string> names(columns);
  std::vector<std::string> values(columns);
  std::vector<std::vector<std::string>> extra;
  if (rows > 2) extra.resize(columns);
  for (int32_t c = 1; c <= columns; ++c) {
    names[c - 1] = list.At(1, c);
    values[c - 1] = list.At(2, c);
    if (rows <= 2) continue;
    extra[c - 1].reserve(rows - 2);
    for (int32_t r = 3; r <= rows; ++r) extra[c - 1].push_back(list.At(r, c));
  }
  rows_ = rows;
  names_ = std::move(names);
  values_ = std::move(values);
  extra_rows_ = std::move(extra);
  first_column_.clear();
  indexed_ = false;
}

void ParameterList::EnsureIndex() const {
  if (indexed_) return;
  first_column_.clear();
  first_column_.reserve(names_.size());
  for (int32_t c = 0; c < Columns(); ++c) first_column_.try_emplace(MatchKey(names_[c]), c);
  indexed_ = true;
}

const std::string& ParameterList::Name(int32_t column) const {
  if (column < 1 || column > Columns()) OutOfRange();
  return names_[column - 1];
}

const std::string& ParameterList::Value(int32_t column) const {
  if (column < 1 || column > Columns() || rows_ < 2) OutOfRange();
  return values_[column - 1];
}

void ParameterList::StoreParsed(std::string name, std::string value) {
  if (!names_.back().empty()) AppendColumn();
  NameLastColumn(std::move(name));
  values_.back() = std::move(value);
}

void ParameterList::BeginParsed() {
  rows_ = 2;
  extra_rows_.clear();
  if (!first_column_.empty()) first_column_.clear();  // clearing costs even when empty
  indexed_ = false;
}

void ParameterList::EndParsed(size_t columns) {
  names_.resize(std::max<size_t>(columns, 1));
  values_.resize(std::max<size_t>(columns, 1));
  if (columns > 0) return;
  names_[0].clear();
  values_[0].clear();
}

}  // namespace zorvanetic
