#include "record/message_parser.h"

#include <array>
#include <optional>

#include "record/line_break_escape.h"
#include "record/message_index.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/record/message_keys.h"

namespace zorvanetic {

using record::LineValue;
using record::MessageIndex;

// The index of the text parsed last, and for each field what it was last set from.
// A field whose line is the same, and that nothing else changed since, already holds
// what a parse of the whole text would write; so does a number that failed, whose
// error is kept to be reported again.
struct ParseCache::Impl {
  struct StoredKey {
    bool valid = false;
    LineValue line;
    std::optional<Error> error;
  };

  void Reset() {
    index.reset();
    version_read = false;
    FieldsChanged();
  }
  void FieldsChanged() {
    keys = {};
    parameters = -1;
    version_stored = false;
  }

  std::optional<MessageIndex> index;
  bool version_read = false;  // the first line is complete, `version` is final
  std::string version;
  bool version_stored = false;  // the owner's version field holds `version`
  std::array<StoredKey, MessageIndex::kMaxKeys> keys{};
  int32_t parameters = -1;  // parameters stored by the last parse; -1: store them all again
};

ParseCache::ParseCache() : impl_(std::make_unique<Impl>()) {}
ParseCache::~ParseCache() = default;
ParseCache::ParseCache(const ParseCache&) : impl_(std::make_unique<Impl>()) {}
ParseCache& ParseCache::operator=(const ParseCache& other) {
  if (this != &other) Reset();
  return *this;
}
void ParseCache::Reset() { impl_->Reset(); }
void ParseCache::FieldsChanged() { impl_->FieldsChanged(); }

namespace {

constexpr std::string_view kUpperVersionKey = "ZORVANETVERSION:";

// The version value: the first line's rest when the text starts with the version
// key, blanks stripped; empty otherwise (also while the first line has no CR LF).
std::string ReadVersion(std::string_view text, size_t first_line_end) {
  size_t length = 0;
  if (first_line_end == std::string_view::npos) return std::string();
  if (!text::StartsWithUpperKey(text, 0, kUpperVersionKey, &length)) return std::string();
  if (length > first_line_end) return std::string();
  return std::string(text::StripBlanks(text.substr(length, first_line_end - length)));
}

std::string_view ValueOf(std::string_view text, const LineValue& line) {
  if (!line.Complete()) return {};
  return text.substr(line.start, line.end - line.start);
}

bool SameLine(const LineValue& a, const LineValue& b) {
  return a.start == b.start && a.end == b.end;
}

void IndexText(std::string_view text, std::span<const ParserKey> keys, ParseCache::Impl& cache) {
  if (cache.index && text.size() >= cache.index->IndexedSize()) {
    cache.index->Extend(text, keys);
  } else {
    cache.Reset();
    cache.index.emplace(text, keys);
  }
}

void ReadVersionOnce(std::string_view text, std::string& received_version,
                     ParseCache::Impl& cache) {
  if (!cache.version_read) {
    const size_t end = cache.index->FirstLineEnd();
    cache.version = ReadVersion(text, end);
    cache.version_read = end != std::string_view::npos;
    cache.version_stored = false;
  }
  if (!cache.version_stored) received_version = cache.version;
  cache.version_stored = cache.version_read;
}

void StoreKeys(std::string_view text, std::span<const ParserKey> keys, ParseCache::Impl& cache) {
  const MessageIndex& index = *cache.index;
  for (size_t k = 0; k < keys.size(); ++k) {
    const LineValue& line = k < MessageIndex::kMaxKeys ? index.Key(k) : LineValue{};
    ParseCache::Impl::StoredKey* stored = k < cache.keys.size() ? &cache.keys[k] : nullptr;
    if (stored != nullptr && stored->valid && SameLine(stored->line, line)) {
      if (stored->error) throw *stored->error;
      continue;
    }
    const std::string_view value = text::StripBlanks(ValueOf(text, line));
    if (stored != nullptr) *stored = {true, line, std::nullopt};
    if (keys[k].number != nullptr) {
      try {
        *keys[k].number = TextToInt32(value);
      } catch (const Error& error) {
        if (stored != nullptr) stored->error = error;
        throw;
      }
    } else if (keys[k].text != nullptr) {
      keys[k].text->assign(value);
    }
  }
}

// Parameters already stored keep their lines (those lines are complete, so final):
// only the ones that became complete since are added.
void StoreParameters(std::string_view text, ParameterList& params, ParseCache::Impl& cache) {
  const MessageIndex& index = *cache.index;
  const int32_t count = index.CompleteParameters();
  auto name_of = [&](int32_t number) { return ValueOf(text, index.ParameterName(number)); };
  auto value_of = [&](int32_t number) { return ValueOf(text, index.ParameterValue(number)); };
  if (cache.parameters >= 0 && cache.parameters <= count) {
    for (int32_t number = cache.parameters + 1; number <= count; ++number) {
      std::string value;
      record::AppendReverted(value, value_of(number));
      params.StoreParsed(std::string(name_of(number)), std::move(value));
    }
  } else {
    params.StoreParsed(static_cast<size_t>(count),
                       [&](size_t i, std::string& name, std::string& value) {
                         const int32_t number = static_cast<int32_t>(i) + 1;
                         name.assign(name_of(number));
                         record::AppendReverted(value, value_of(number));
                       });
  }
  cache.parameters = count;
  // The 16-bit parameter counter cannot go past the last position.
  if (count == ParameterList::kMaxColumns) throw Error(ErrorCode::kOverflow);
}

}  // namespace

std::array<ParserKey, 7> RequestKeys(CallFields& f) {
  return {{
      {keys::kClientAddress, &f.client_address, nullptr},
      {keys::kClientPort, nullptr, &f.client_port},
      {keys::kClientHostName, &f.client_host_name, nullptr},
      {keys::kClientApplicationName, &f.client_application_name, nullptr},
      {keys::kServerAddress, &f.server_address, nullptr},
      {keys::kServerApplicationName, &f.server_application_name, nullptr},
      {keys::kServerFunctionName, &f.server_function_name, nullptr},
  }};
}

std::array<ParserKey, 9> AnswerKeys(CallFields& f, int32_t& server_port,
                                    std::string& server_host_name) {
  return {{
      {keys::kClientAddress, &f.client_address, nullptr},
      {keys::kClientPort, nullptr, &f.client_port},
      {keys::kClientHostName, &f.client_host_name, nullptr},
      {keys::kClientApplicationName, &f.client_application_name, nullptr},
      {keys::kServerPort, nullptr, &server_port},
      {keys::kServerHostName, &server_host_name, nullptr},
      {keys::kServerApplicationName, &f.server_application_name, nullptr},
      {keys::kServerFunctionName, &f.server_function_name, nullptr},
      {keys::kFunctionReturnMessage, &f.function_return_message, nullptr},
  }};
}

std::optional<Error> ParseMessage(std::string_view text, std::string& received_version,
                                  std::span<const ParserKey> keys, ParameterList& params,
                                  ParseCache& cache) {
  ParseCache::Impl& state = cache.impl();
  try {
    IndexText(text, keys, state);
    ReadVersionOnce(text, received_version, state);
    if (state.version != keys::kVersionValue) return std::nullopt;
    StoreKeys(text, keys, state);
    StoreParameters(text, params, state);
  } catch (const Error& error) {
    return error;
  }
  return std::nullopt;
}

std::optional<Error> ParseMessage(std::string_view text, std::string& received_version,
                                  std::span<const ParserKey> keys, ParameterList& params) {
  ParseCache once;
  return ParseMessage(text, received_version, keys, params, once);
}

}  // namespace zorvanetic
