#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic::record {

// Appends one line: the key, the value and CR LF. A value (or parameter name) holding
// a CR LF pair fails with 5 before anything of its line is written; a lone CR or LF goes
// out as it is. Only parameter values, escaped, may carry CR LF.
void AppendLine(std::string& out, std::string_view key, std::string_view value);
void AppendNumberLine(std::string& out, std::string_view key, int64_t value);

// Appends the two lines of every column of `params`, values escaped. Fails with 6
// for a list too long to walk; with exactly 32767 columns, after the last column.
void AppendParameterLines(std::string& out, const ParameterList& params);

// Appends the end-of-message line.
void AppendEndLine(std::string& out);

// A size to reserve for the parameter lines of `params` (before escaping).
size_t ParameterLinesSize(const ParameterList& params);

}  // namespace zorvanetic::record
