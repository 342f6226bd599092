#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"

namespace zorvanetic {

// The parameter list of a call: a table of texts with (normally) 2 rows, name and
// value, and N >= 1 columns, one per parameter, both counted from 1. The empty
// list is one column with an empty name and value. Names match after upper-casing
// and stripping leading and trailing blanks; the first match wins. Positions are
// 16-bit: walks past column 32767 fail with 6 (Overflow). A name holding CR or LF
// is refused with 5 and nothing changes (names travel unescaped).
class ZORVANETIC_API ParameterList {
 public:
  static constexpr int32_t kMaxColumns = 32767;

  ParameterList();  // the empty list

  void ClearParameters();
  void SetParameterValue(std::string_view name, const Variant& value);
  std::string GetParameterValue(std::string_view name) const;
  // Replaces `list` with a copy (rows 1..R, columns 1..N). Throws 10 for a fixed array.
  void GetParametersList(TextArray& list) const;
  // Checks the shape first (two dimensions, lower bounds 1 at most, at least two
  // rows and one column; otherwise 9 and the list is unchanged) and the names (5 for
  // a CR or LF, list unchanged), then copies it.
  void SetParametersList(const TextArray& list);

  int32_t Rows() const { return rows_; }
  int32_t Columns() const { return static_cast<int32_t>(names_.size()); }
  // Direct access, 1-based; row 2 of a 1-row table throws 9.
  const std::string& Name(int32_t column) const;
  const std::string& Value(int32_t column) const;

  // Appends a column when the last one is named, then fills the last one.
  void StoreParsed(std::string name, std::string value);
  // Used by the parsers: replaces the list by the parameters `next(name, value)`
  // gives, one per call until it returns false (it writes both texts when it returns
  // true, nothing otherwise), reusing the storage of the texts the list held. One
  // whose name comes out empty is overwritten by the next, as an empty-named last
  // column is free.
  template <typename Next>
  void StoreParsed(Next&& next) {
    BeginParsed();
    size_t filled = 0;  // columns holding a parameter
    for (;;) {
      const size_t column = filled > 0 && names_[filled - 1].empty() ? filled - 1 : filled;
      if (column < names_.size()) {
        if (!next(names_[column], values_[column])) break;
      } else {
        // A column is added for a parameter that comes, not before asking for one.
        std::string name;
        std::string value;
        if (!next(name, value)) break;
        names_.push_back(std::move(name));
        values_.push_back(std::move(value));
      }
      filled = column + 1;
    }
    EndParsed(filled);
  }
  // The same, adding to the parameters the list holds.
  template <typename Next>
  void AppendParsed(Next&& next) {
    std::string name;
    std::string value;
    while (next(name, value)) StoreParsed(std::move(name), std::move(value));
  }

 private:
  // The walk limit of a lookup or update: fails with 6 when the list is too long to
  // walk, or when no column matched and the walk would step past column 32767.
  void CheckWalk(bool matched) const;
  // Index of the first column whose match key is `key`, or -1.
  int32_t FindKey(const std::string& key) const;
  // Appends an empty column (with empty extra rows when the table has them).
  void AppendColumn();
  // Sets the name of the last column, which is free (empty-named), keeping the key index.
  void NameLastColumn(std::string name);
  // A parse replaces the whole table; it ends with `columns` filled (0: the empty list).
  void BeginParsed();
  void EndParsed(size_t columns);
  // Builds the key index when a bulk change (a parse, a whole table) left it unbuilt.
  void EnsureIndex() const;

  int32_t rows_ = 2;
  std::vector<std::string> names_;
  std::vector<std::string> values_;
  std::vector<std::vector<std::string>> extra_rows_;  // rows 3..R per column, rarely used
  // Match key (upper case, blanks stripped) -> first column (0-based) carrying it.
  // Built on the first lookup after a bulk change, then kept up to date.
  mutable std::unordered_map<std::string, int32_t> first_column_;
  mutable bool indexed_ = false;
};

}  // namespace zorvanetic
