#include "record/line_break_escape.h"

#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/message_composer.h"

namespace zorvanetic {

namespace record {

namespace {

// Neither replacement can form a new occurrence of what is searched for, and the
// patterns cannot overlap themselves, so one left-to-right pass gives the same
// result as replacing the first occurrence again and again.
void AppendReplaced(std::string& out, std::string_view text, std::string_view from,
                    std::string_view to) {
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
}

}  // namespace

void AppendConverted(std::string& out, std::string_view text) {
  AppendReplaced(out, text, text::kCrLf, kEscapedCrLf);
}

void AppendReverted(std::string& out, std::string_view text) {
  AppendReplaced(out, text, kEscapedCrLf, text::kCrLf);
}

}  // namespace record

std::string ConvertVbCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  record::AppendConverted(out, text);
  return out;
}

std::string RevertVbCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  record::AppendReverted(out, text);
  return out;
}

}  // namespace zorvanetic
