#pragma once

// Plain reference versions of the message algorithms, written the slow way they are
// described: turn the whole text to upper case and search it again from the first
// character for every key, every parameter and every piece. The library's linear
// versions must give exactly the same results.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/message_parser.h"

namespace zorvanetic::reference {

// The outcome of a reference parse. Fields are written through the same key table
// the library's parser takes; the parameters are a plain list of (name, value).
struct ParseOutcome {
  std::vector<std::pair<std::string, std::string>> params;
  bool params_rebuilt = false;
  int32_t error = 0;  // the number the error report would show, 0 for none
};

// Runs the reference parser: `received_version` and the table's fields are written
// in place, exactly as the library's parser would write them.
ParseOutcome Parse(std::string_view text, std::string& received_version, const MessageTable& table);

// True when the text holds CR LF + "EOMflag:" + ("Yes" | " Yes"), compared after
// upper-casing the whole text.
bool Complete(std::string_view text);

// The escaping loops: replace the first occurrence, search again from the start.
std::string ConvertVbCrLf(std::string_view text);
std::string RevertVbCrLf(std::string_view text);

}  // namespace zorvanetic::reference
