/*
 * Accepts text only without CR or LF, even a lone one; empty text passes.
 */
#include "zorvanetic/record/line_text.h"

#include "zorvanetic/automation/error.h"

namespace zorvanetic {

bool IsLineText(std::string_view text) { return text.find_first_of("\r\n") == text.npos; }

void CheckLineText(std::string_view text) {
  if (!IsLineText(text)) throw Error(ErrorCode::kInvalidProcedureCall);
}

}  // namespace zorvanetic
