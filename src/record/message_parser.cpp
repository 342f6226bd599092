#include "record/message_parser.h"

#include <algorithm>
#include <array>
#include <bit>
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
using record::PreparedKey;
using record::SetText;
using record::SetValue;

// The index of the text parsed last, and for each field what it was last given from.
// A field whose line is the same, and that nothing else changed since, already holds
// what a parse of the whole text would give; so does a number that failed, whose
// error is kept to be reported again. The parameters the index handed out were given
// to the list; a change the host makes to the fields or the list starts the next parse
// afresh.
struct ParseCache::Impl {
  void Reset() {
    index.reset();
    version_read = false;
    version_stored = false;
    keys_stored = 0;
    key_error.reset();
    parameters_started = false;
  }

  // Whether the field of key k was last given from `line`.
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
  bool version_stored = false;  // the owner's version field was given the version
  uint32_t keys_stored = 0;     // bit k: what the field of key k was last given from is kept
  // The line each field of keys_stored was given from; set for those only, since
  // clearing them all would cost a good part of the parse of a small message.
  size_t key_starts[MessageIndex::kMaxKeys];
  size_t key_ends[MessageIndex::kMaxKeys];
  std::optional<Error> key_error;  // what the number of key `key_error_at` failed with
  size_t key_error_at = 0;
  bool parameters_started = false;  // the list was given this text's parameters
};

namespace {

// The storage of the parameters of the result destroyed last on this thread, for the
// next result to fill; storage for more than this many is given back instead.
constexpr size_t kMostKeptPlaces = size_t{1} << 15;
thread_local std::vector<ParsedParameter> spare_places;

}  // namespace

void ParsedParameters::TakeSpare() {
  if (more_.capacity() == 0) more_.swap(spare_places);
}

void ParsedParameters::GiveBack() {
  const size_t capacity = more_.capacity();
  if (capacity <= kMostKeptPlaces && capacity > spare_places.capacity()) {
    more_.clear();
    more_.swap(spare_places);
  }
}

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

[[gnu::always_inline]] inline TextPlace PlaceOf(std::string_view text, std::string_view part) {
  return {part.empty() ? 0 : static_cast<size_t>(part.data() - text.data()), part.size()};
}

void IndexText(std::string_view text, const MessageTable& table, uint32_t look_for,
               ParseCache::Impl& cache) {
  if (cache.index && text.size() >= cache.index->TextSize()) {
    cache.index->Extend(text, table.keys);
    return;
  }
  if (cache.index) cache.Reset();
  cache.index.emplace(text, table.keys, look_for);
}

// The version value, given once to the owner's field.
std::string_view ReadVersionOnce(std::string_view text, ParsedMessage& out,
                                 ParseCache::Impl& cache) {
  if (!cache.version_read) {
    const size_t end = cache.index->FirstLineEnd();
    const std::string_view version = ReadVersion(text, end);
    cache.version_start = version.empty() ? 0 : static_cast<size_t>(version.data() - text.data());
    cache.version_size = version.size();
    cache.version_read = end != std::string_view::npos;
    cache.version_stored = false;
  }
  out.version = {cache.version_start, cache.version_size};
  out.version_given = !cache.version_stored;
  cache.version_stored = cache.version_read;
  return out.version.In(text);
}

// The keys' values, those whose line changed since they were last given; a number that
// fails ends the parse.
template <bool kResumed>
void ReadKeys(std::string_view text, const MessageTable& table, ParsedMessage& out,
              ParseCache::Impl& cache) {
  const MessageIndex& index = *cache.index;
  uint32_t given = 0;
  for (uint32_t keys = table.wanted; keys != 0; keys &= keys - 1) {
    const size_t k = static_cast<size_t>(std::countr_zero(keys));
    const LineValue line = index.Key(k);
    if (kResumed && cache.StoredFrom(k, line)) {
      if (cache.key_error && cache.key_error_at == k) {
        out.keys_read = k;
        out.keys_given = given;
        throw *cache.key_error;
      }
      continue;
    }
    const std::string_view value = StripBlanks(ValueOf(text, line));
    if constexpr (kResumed) {
      cache.Store(k, line);
      if (cache.key_error_at == k) cache.key_error.reset();
    }
    if ((table.wanted_numbers >> k & 1) != 0) {
      try {
        out.numbers[k] = TextToInt32(value);
      } catch (const Error& error) {
        if constexpr (kResumed) {
          cache.key_error = error;
          cache.key_error_at = k;
        }
        out.keys_read = k;
        out.keys_given = given;
        throw;
      }
    }
    out.keys[k] = PlaceOf(text, value);
    given |= uint32_t{1} << k;
  }
  out.keys_read = MessageIndex::kMaxKeys;
  out.keys_given = given;
}

// The parameters the index hands out, as they come: the first parse that gets here
// replaces the list, later ones add what the text gained.
void ReadParameters(ParsedMessage& out, ParseCache::Impl& cache) {
  MessageIndex& index = *cache.index;
  out.parameters_replace = !cache.parameters_started;
  cache.parameters_started = true;
  // What the index hands out is complete: both lines end within the text.
  while (const MessageIndex::Parameter* parameter = index.NextParameter()) {
    const LineValue& name = parameter->name;
    const LineValue& value = parameter->value;
    out.parameters.push_back(
        {{name.start, name.end - name.start}, {value.start, value.end - value.start}});
  }
  // The 16-bit parameter counter cannot go past the last position.
  if (index.ParametersHandedOut() == ParameterList::kMaxColumns) throw Error(ErrorCode::kOverflow);
}

// Version, keys, parameters; what ends the parse goes into `out`.
// A parse that is not resumed keeps nothing of what it gave.
template <bool kResumed>
void Parse(std::string_view text, const MessageTable& table, ParsedMessage& out,
           ParseCache::Impl& cache) {
  try {
    IndexText(text, table, table.wanted, cache);
    // Another version: nothing more is read, so nothing more is indexed.
    if (ReadVersionOnce(text, out, cache) != keys::kVersionValue) return;
    out.version_matches = true;
    cache.index->FindKeys();
    ReadKeys<kResumed>(text, table, out, cache);
    ReadParameters(out, cache);
  } catch (const Error& error) {
    out.error = error;
  }
}

}  // namespace

ParsedMessage ParseText(std::string_view text, const MessageTable& table, ParseCache& cache) {
  ParsedMessage out;
  Parse<true>(text, table, out, cache.impl());
  return out;
}

ParsedMessage ParseText(std::string_view text, const MessageTable& table) {
  // On the stack: a parse that is not resumed allocates nothing for it.
  ParseCache::Impl once;
  ParsedMessage out;
  Parse<false>(text, table, out, once);
  return out;
}

std::optional<Error> ApplyParsed(const ParsedMessage& parsed, std::string_view text,
                                 const HeldText* held, std::string& received_version,
                                 const MessageTable& table, ParameterList& params) {
  if (parsed.version_given) SetText(received_version, parsed.version.In(text));
  if (!parsed.version_matches) return parsed.error;
  const uint32_t read =
      parsed.keys_read >= 32 ? ~uint32_t{0} : (uint32_t{1} << parsed.keys_read) - 1;
  for (uint32_t keys = parsed.keys_given & read; keys != 0; keys &= keys - 1) {
    const size_t k = static_cast<size_t>(std::countr_zero(keys));
    if (table.numbers[k] != nullptr) {
      *table.numbers[k] = parsed.numbers[k];
    } else {
      SetText(*table.texts[k], parsed.keys[k].In(text));
    }
  }
  if (parsed.keys_read < MessageIndex::kMaxKeys) return parsed.error;  // a number failed
  // A value of more than a short text is left in `held` (when given), which `text` is.
  size_t i = 0;
  // Inlined where the list stores it, as the parse of a small message costs little more.
  auto next = [&](std::string & name, std::string & value, ParameterList::Impl::ValueSpan & span)
      __attribute__((always_inline)) {
    if (i == parsed.parameters.size()) return false;
    const ParsedParameter& parameter = parsed.parameters[i++];
    SetText(name, parameter.name.In(text));
    if (held != nullptr && parameter.value.size > record::ShortText::kLongest) {
      span = {parameter.value.start, parameter.value.size, true};
    } else {
      SetValue(value, parameter.value.In(text));
      span.held = false;
    }
    return true;
  };
  ParameterList::Impl& list = ParameterListAccess::Of(params);
  if (parsed.parameters_replace) {
    list.StoreParsed(held, next);
  } else {
    list.AppendParsed(held, next);
  }
  return parsed.error;
}

std::optional<Error> ParseMessage(std::string_view text, std::string& received_version,
                                  const MessageTable& table, ParameterList& params,
                                  ParseCache& cache) {
  return ApplyParsed(ParseText(text, table, cache), text, nullptr, received_version, table, params);
}

std::optional<Error> ParseMessage(std::string_view text, std::string& received_version,
                                  const MessageTable& table, ParameterList& params) {
  return ApplyParsed(ParseText(text, table), text, nullptr, received_version, table, params);
}

std::optional<Error> ParseMessage(const HeldText& text, std::string& received_version,
                                  const MessageTable& table, ParameterList& params,
                                  ParseCache& cache) {
  return ApplyParsed(ParseText(text.str(), table, cache), text.str(), &text, received_version,
                     table, params);
}

std::optional<Error> ParseMessage(const HeldText& text, std::string& received_version,
                                  const MessageTable& table, ParameterList& params) {
  return ApplyParsed(ParseText(text.str(), table), text.str(), &text, received_version, table,
                     params);
}

}  // namespace zorvanetic
