#include "record/message_parser.h"

#include "record/line_break_escape.h"
#include "record/message_index.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/platform/message_box.h"
#include "zorvanetic/record/message_keys.h"

namespace zorvanetic {

namespace {

constexpr std::string_view kUpperVersionKey = "ZORVANETVERSION:";

// The version value: the first line's rest when the text starts with the version
// key, blanks stripped; empty otherwise.
std::string ReadVersion(std::string_view text) {
  size_t length = 0;
  if (!text::StartsWithUpperKey(text, 0, kUpperVersionKey, &length)) return std::string();
  const size_t end = text.find(text::kCrLf);
  if (end == std::string_view::npos) return std::string();
  return std::string(text::StripBlanks(text.substr(length, end - length)));
}

std::string_view ValueOf(std::string_view text, const record::LineValue& line) {
  if (!line.Complete()) return {};
  return text.substr(line.start, line.end - line.start);
}

void StoreKeys(std::string_view text, const record::MessageIndex& index,
               std::span<const ParserKey> keys) {
  for (size_t k = 0; k < keys.size(); ++k) {
    const std::string_view value = text::StripBlanks(ValueOf(text, index.Key(k)));
    if (keys[k].number != nullptr) {
      *keys[k].number = TextToInt32(value);
    } else if (keys[k].text != nullptr) {
      keys[k].text->assign(value);
    }
  }
}

void StoreParameters(std::string_view text, const record::MessageIndex& index,
                     ParameterList& params) {
  const int32_t count = index.CompleteParameters();
  params.StoreParsed(static_cast<size_t>(count),
                     [&](size_t i, std::string& name, std::string& value) {
                       const int32_t number = static_cast<int32_t>(i) + 1;
                       name.assign(ValueOf(text, index.ParameterName(number)));
                       record::AppendReverted(value, ValueOf(text, index.ParameterValue(number)));
                     });
  // The 16-bit parameter counter cannot go past the last position.
  if (count == ParameterList::kMaxColumns) throw Error(ErrorCode::kOverflow);
}

}  // namespace

void ParseMessage(std::string_view text, std::string& received_version,
                  std::span<const ParserKey> keys, ParameterList& params,
                  std::string_view error_title) {
  try {
    received_version = ReadVersion(text);
    if (received_version != keys::kVersionValue) return;
    const record::MessageIndex index(text, keys);
    StoreKeys(text, index, keys);
    StoreParameters(text, index, params);
  } catch (const Error& error) {
    platform::ShowMessageBox(ErrorBoxText(error.Number(), error.Description()), error_title);
  }
}

}  // namespace zorvanetic
