#include "record/line_break_escape.h"

#include <cstring>

#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/message_composer.h"

namespace zorvanetic {

namespace record {

namespace {

// Neither replacement can form a new occurrence of what is searched for, and the
// patterns cannot overlap themselves, so one left-to-right pass gives the same
// result as replacing the first occurrence again and again. The first byte of
// `from` is found with memchr; the text between occurrences is copied whole.
void AppendReplaced(std::string& out, std::string_view text, std::string_view from,
                    std::string_view to) {
  const char* copied = text.data();  // start of what is not appended yet
  const char* at = copied;
  const char* const end = text.data() + text.size();
  while (static_cast<size_t>(end - at) >= from.size()) {
    const void* found = std::memchr(at, from[0], static_cast<size_t>(end - at) - from.size() + 1);
    if (found == nullptr) break;
    const char* hit = static_cast<const char*>(found);
    if (std::memcmp(hit + 1, from.data() + 1, from.size() - 1) != 0) {
      at = hit + 1;
      continue;
    }
    out.append(copied, static_cast<size_t>(hit - copied));
    out.append(to);
    copied = at = hit + from.size();
  }
  out.append(copied, static_cast<size_t>(end - copied));
}

}  // namespace

void AppendConverted(std::string& out, std::string_view text) {
  AppendReplaced(out, text, text::kCrLf, kEscapedCrLf);
}

void AppendReverted(std::string& out, std::string_view text) {
  // Most values hold no escape at all: one search, one copy.
  if (text.empty() || std::memchr(text.data(), '%', text.size()) == nullptr) {
    out.append(text);
    return;
  }
  // Never longer than the text: room for it at once, not by doubling as it grows.
  out.reserve(out.size() + text.size());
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
