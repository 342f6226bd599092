#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
  ~ParameterList();
  // A copy reads as the list did, whatever happens to the list or its text afterwards.
  ParameterList(const ParameterList& other);
  ParameterList& operator=(const ParameterList& other);
  // The list moved from is the empty list.
  ParameterList(ParameterList&& other);
  ParameterList& operator=(ParameterList&& other);

  void ClearParameters();
  void SetParameterValue(std::string_view name, const Variant& value);
  std::string GetParameterValue(std::string_view name) const;
  // Replaces `list` with a copy (rows 1..R, columns 1..N). Throws 10 for a fixed array.
  void GetParametersList(TextArray& list) const;
  // Checks the shape first (two dimensions, lower bounds 1 at most, at least two
  // rows and one column; otherwise 9 and the list is unchanged) and the names (5 for
  // a CR or LF, list unchanged), then copies it.
  void SetParametersList(const TextArray& list);

  int32_t Rows() const;
  int32_t Columns() const;
  // Direct access, 1-based; row 2 of a 1-row table throws 9.
  const std::string& Name(int32_t column) const;
  const std::string& Value(int32_t column) const;

  struct ZORVANETIC_HIDDEN Impl;  // src/record/parameter_list_impl.h, for the parsers

 private:
  friend struct ParameterListAccess;

  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvanetic
