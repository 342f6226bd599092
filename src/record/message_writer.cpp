#include "record/message_writer.h"

#include <algorithm>
#include <charconv>

#include "record/bytes.h"
#include "record/line_break_escape.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/message_keys.h"

namespace zorvanetic::record {

namespace {

void AppendDecimal(std::string& out, int64_t value) {
  char buffer[24];
  // The result needs no check: the longest int64_t, -9223372036854775808, takes 20 of the 24
  // characters.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// "ParameterName(" i "):" or "ParameterValue(" i "):".
void AppendMarker(std::string& out, std::string_view key, int32_t index) {
  out.append(key);
  AppendDecimal(out, index);
  out.append(keys::kParameterClose);
}

// Text written unescaped as the rest of a line: only a CR LF pair in it would end the
// line early, so that is what fails (5); a lone CR or LF is an ordinary character of
// the line, as the parser reads it.
void CheckWithinLine(std::string_view text) {
  if (FindCrLf(text, 0) != std::string_view::npos) throw Error(ErrorCode::kInvalidProcedureCall);
}

}  // namespace

void AppendLine(std::string& out, std::string_view key, std::string_view value) {
  CheckWithinLine(value);
  out.append(key);
  out.append(value);
  out.append(text::kCrLf);
}

// Digits and a minus sign cannot break a line, so there is no CheckLineText here.
void AppendNumberLine(std::string& out, std::string_view key, int64_t value) {
  out.append(key);
  AppendDecimal(out, value);
  out.append(text::kCrLf);
}

void AppendParameterLines(std::string& out, const ParameterList& params) {
  const int32_t columns = params.Columns();  // read once, before the first column
  if (columns > ParameterList::kMaxColumns) throw Error(ErrorCode::kOverflow);
  for (int32_t i = 1; i <= columns; ++i) {
    const std::string& name = params.Name(i);
    CheckWithinLine(name);
    AppendMarker(out, keys::kParameterName, i);
    out.append(name);
    out.append(text::kCrLf);
    const std::string& value = params.Value(i);
    AppendMarker(out, keys::kParameterValue, i);
    AppendConverted(out, value);
    out.append(text::kCrLf);
  }
  // The 16-bit column counter cannot step past the last position.
  if (columns == ParameterList::kMaxColumns) throw Error(ErrorCode::kOverflow);
}

void AppendEndLine(std::string& out) {
  AppendLine(out, keys::kEndOfMessage, keys::kEndOfMessageValue);
}

size_t ParameterLinesSize(const ParameterList& params) {
  // At five digits the parts come to 14 + 15 + 2 * 2 + 2 * 5 + 2 * 2 = 47 bytes, so 48 covers
  // every column.
  constexpr size_t kMarkersPerColumn = 48;  // both markers, a 5-digit number, two CR LF
  size_t size = 0;
  // Capped instead of throwing; AppendParameterLines reports a list that is too long.
  const int32_t columns = std::min(params.Columns(), ParameterList::kMaxColumns);
  for (int32_t i = 1; i <= columns; ++i) {
    size += kMarkersPerColumn + params.Name(i).size();
    if (params.Rows() >= 2) size += params.Value(i).size();
  }
  return size;
}

}  // namespace zorvanetic::record
