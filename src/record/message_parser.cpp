#include "record/message_parser.h"

#include <array>
#include <optional>

#include "record/line_break_escape.h"
#include "record/message_index.h"
#include "record/parameter_list_impl.h"
#include "record/text_copy.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/record/message_keys.h"

namespace zorvanetic {

using record::LineValue;
using record::MessageIndex;
using record::SetText;
using record::SetValue;

// The index of the text parsed last, and for each field what it was last set from.
// A field whose line is the same, and that nothing else changed since, already holds
// what a parse of the whole text would write; so does a number that failed, whose
// error is kept to be reported again. The parameters the index handed out are in the
// list; a change the host makes to the fields or the list starts the next parse afresh.
struct ParseCache::Impl {
  void Reset() {
    index.reset();
    version_read = false;
    version_stored = false;
    keys_stored = 0;
    key_error.reset();
    parameters_started = false;
  }

  // Whether the field of key k was last set from `line`.
  bool StoredFrom(size_t k, const LineValue& line) const {
    return (keys_stored >> k & 1) != 0 && key_starts[k] == line.start && key_ends[k] == line.end;
  }
  void Store(size_t k, const LineValue& line) {
    key_starts[k] = line.start;
    key_ends[k] = line.end;
    keys_stored |= uint32_t{1} << k;
  }

  std::optional<MessageIndex> index;
  // The version value, where the text holds it (the first line stays as it is while
  // the text grows).
  bool version_read = false;  // the first line is complete, the version is final
  size_t version_start = 0;
  size_t version_size = 0;
  bool version_stored = false;  // the owner's version field holds the version
  uint32_t keys_stored = 0;     // bit k: what the field of key k was last set from is kept
  // The line each field of keys_stored was set from; set for those only, since
  // clearing them all would cost a good part of the parse of a small message.
  size_t key_starts[MessageIndex::kMaxKeys];
  size_t key_ends[MessageIndex::kMaxKeys];
  std::optional<Error> key_error;  // what the number of key `key_error_at` failed with
  size_t key_error_at = 0;
  bool parameters_started = false;  // the list was replaced by this text's parameters
};

ParseCache::ParseCache() : impl_(std::make_unique<Impl>()) {}
ParseCache::~ParseCache() = default;
ParseCache::ParseCache(const ParseCache&) : impl_(std::make_unique<Impl>()) {}
ParseCache& ParseCache::operator=(const ParseCache& other) {
  if (this != &other) Reset();
  return *this;
}
void ParseCache::Reset() { impl_->Reset(); }
void ParseCache::FieldsChanged() { impl_->Reset(); }

namespace {

// Most values have no blank to strip.
std::string_view StripBlanks(std::string_view value) {
  if (value.empty() || (value.front() != ' ' && value.back() != ' ')) return value;
  return text::StripBlanks(value);
}

// The version value: the first line's rest when the text starts with the version
// key, blanks stripped; empty otherwise (also while the first line has no CR LF).
std::string_view ReadVersion(std::string_view text, size_t first_line_end) {
  size_t length = 0;
  if (first_line_end == std::string_view::npos) return {};
  if (!record::StartsWithVersionKey(text, &length)) return {};
  if (length > first_line_end) return {};
  return StripBlanks(text.substr(length, first_line_end - length));
}

// What a complete line holds after its marker (the index keeps it within the text).
[[gnu::always_inline]] inline std::string_view ValueOf(std::string_view text,
                                                       const LineValue& line) {
  if (!line.Complete()) return {};
  return std::string_view(text.data() + line.start, line.end - line.start);
}

void IndexText(std::string_view text, std::span<const ParserKey> keys, ParseCache::Impl& cache) {
  if (cache.index && text.size() >= cache.index->TextSize()) {
    cache.index->Extend(text, keys);
    return;
  }
  if (cache.index) cache.Reset();
  cache.index.emplace(text, keys);
}

// The version value, also in the owner's field.
std::string_view ReadVersionOnce(std::string_view text, std::string& received_version,
                                 ParseCache::Impl& cache) {
  if (!cache.version_read) {
    const size_t end = cache.index->FirstLineEnd();
    const std::string_view version = ReadVersion(text, end);
    cache.version_start = version.empty() ? 0 : static_cast<size_t>(version.data() - text.data());
    cache.version_size = version.size();
    cache.version_read = end != std::string_view::npos;
    cache.version_stored = false;
  }
  const std::string_view version(text.data() + cache.version_start, cache.version_size);
  if (!cache.version_stored) SetText(received_version, version);
  cache.version_stored = cache.version_read;
  return version;
}

void StoreKeys(std::string_view text, std::span<const ParserKey> keys, ParseCache::Impl& cache) {
  const MessageIndex& index = *cache.index;
  for (size_t k = 0; k < keys.size(); ++k) {
    const bool kept = k < MessageIndex::kMaxKeys;  // what it was set from
    const LineValue line = kept ? index.Key(k) : LineValue{};
    if (kept && cache.StoredFrom(k, line)) {
      if (cache.key_error && cache.key_error_at == k) throw *cache.key_error;
      continue;
    }
    const std::string_view value = StripBlanks(ValueOf(text, line));
    if (kept) cache.Store(k, line);
    if (cache.key_error_at == k) cache.key_error.reset();
    if (keys[k].number != nullptr) {
      try {
        *keys[k].number = TextToInt32(value);
      } catch (const Error& error) {
        if (kept) {
          cache.key_error = error;
          cache.key_error_at = k;
        }
        throw;
      }
    } else if (keys[k].text != nullptr) {
      SetText(*keys[k].text, value);
    }
  }
}

// The parameters the index hands out go into the list as they come: the first parse
// that gets here replaces the list, later ones add what the text gained. A value of
// more than a short text is left in `held` (when given), which `text` is.
void StoreParameters(std::string_view text, const HeldText* held, ParameterList& params,
                     ParseCache::Impl& cache) {
  MessageIndex& index = *cache.index;
  auto next = [&](std::string& name, std::string& value, ParameterList::Impl::ValueSpan& span) {
    const MessageIndex::Parameter* parameter = index.NextParameter();
    if (parameter == nullptr) return false;
    SetText(name, ValueOf(text, parameter->name));
    const std::string_view found = ValueOf(text, parameter->value);
    if (held != nullptr && found.size() > record::ShortText::kLongest) {
      span = {parameter->value.start, found.size(), true};
    } else {
      SetValue(value, found);
      span.held = false;
    }
    return true;
  };
  ParameterList::Impl& list = ParameterListAccess::Of(params);
  if (cache.parameters_started) {
    list.AppendParsed(held, next);
  } else {
    list.StoreParsed(held, next);
    cache.parameters_started = true;
  }
  // The 16-bit parameter counter cannot go past the last position.
  if (index.ParametersHandedOut() == ParameterList::kMaxColumns) throw Error(ErrorCode::kOverflow);
}

// Version, keys, parameters; throws what ends the parse.
void Parse(std::string_view text, const HeldText* held, std::string& received_version,
           std::span<const ParserKey> keys, ParameterList& params, ParseCache::Impl& state) {
  IndexText(text, keys, state);
  // Another version: nothing more is read, so nothing more is indexed.
  if (ReadVersionOnce(text, received_version, state) != keys::kVersionValue) return;
  state.index->FindKeys();
  StoreKeys(text, keys, state);
  StoreParameters(text, held, params, state);
}

// The request and answer tables' keys, prepared.
constexpr auto kRequestKeys = record::WithUniqueHeads(std::array<record::PreparedKey, 7>{{
    keys::kClientAddress,
    keys::kClientPort,
    keys::kClientHostName,
    keys::kClientApplicationName,
    keys::kServerAddress,
    keys::kServerApplicationName,
    keys::kServerFunctionName,
}});

constexpr auto kAnswerKeys = record::WithUniqueHeads(std::array<record::PreparedKey, 9>{{
    keys::kClientAddress,
    keys::kClientPort,
    keys::kClientHostName,
    keys::kClientApplicationName,
    keys::kServerPort,
    keys::kServerHostName,
    keys::kServerApplicationName,
    keys::kServerFunctionName,
    keys::kFunctionReturnMessage,
}});

}  // namespace

std::array<ParserKey, 7> RequestKeys(CallFields& f) {
  const auto& k = kRequestKeys;
  return {{
      {k[0], &f.client_address, nullptr},
      {k[1], nullptr, &f.client_port},
      {k[2], &f.client_host_name, nullptr},
      {k[3], &f.client_application_name, nullptr},
      {k[4], &f.server_address, nullptr},
      {k[5], &f.server_application_name, nullptr},
      {k[6], &f.server_function_name, nullptr},
  }};
}

std::array<ParserKey, 9> AnswerKeys(CallFields& f, int32_t& server_port,
                                    std::string& server_host_name) {
  const auto& k = kAnswerKeys;
  return {{
      {k[0], &f.client_address, nullptr},
      {k[1], nullptr, &f.client_port},
      {k[2], &f.client_host_name, nullptr},
      {k[3], &f.client_application_name, nullptr},
      {k[4], nullptr, &server_port},
      {k[5], &server_host_name, nullptr},
      {k[6], &f.server_application_name, nullptr},
      {k[7], &f.server_function_name, nullptr},
      {k[8], &f.function_return_message, nullptr},
  }};
}

namespace {

std::optional<Error> ParseResumed(std::string_view text, const HeldText* held,
                                  std::string& received_version, std::span<const ParserKey> keys,
                                  ParameterList& params, ParseCache& cache) {
  try {
    Parse(text, held, received_version, keys, params, cache.impl());
  } catch (const Error& error) {
    return error;
  }
  return std::nullopt;
}

std::optional<Error> ParseOnce(std::string_view text, const HeldText* held,
                               std::string& received_version, std::span<const ParserKey> keys,
                               ParameterList& params) {
  // On the stack: a parse that is not resumed allocates nothing for it.
  ParseCache::Impl once;
  try {
    Parse(text, held, received_version, keys, params, once);
  } catch (const Error& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Error> ParseMessage(std::string_view text, std::string& received_version,
                                  std::span<const ParserKey> keys, ParameterList& params,
                                  ParseCache& cache) {
  return ParseResumed(text, nullptr, received_version, keys, params, cache);
}

std::optional<Error> ParseMessage(std::string_view text, std::string& received_version,
                                  std::span<const ParserKey> keys, ParameterList& params) {
  return ParseOnce(text, nullptr, received_version, keys, params);
}

std::optional<Error> ParseMessage(const HeldText& text, std::string& received_version,
                                  std::span<const ParserKey> keys, ParameterList& params,
                                  ParseCache& cache) {
  return ParseResumed(text.str(), &text, received_version, keys, params, cache);
}

std::optional<Error> ParseMessage(const HeldText& text, std::string& received_version,
                                  std::span<const ParserKey> keys, ParameterList& params) {
  return ParseOnce(text.str(), &text, received_version, keys, params);
}

}  // namespace zorvanetic
