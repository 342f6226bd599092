#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "record/bytes.h"
#include "record/held_text.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/record/call_fields.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic {

// One key of a parser's table: the key as written ("ClientPort:"), prepared, and the
// field it fills, either a text or a 32-bit number.
struct ParserKey {
  // `prepared_key` lives as long as the table (a key table is a constant).
  constexpr ParserKey(const record::PreparedKey& prepared_key, std::string* text_field,
                      int32_t* number_field)
      : key(prepared_key.text), text(text_field), number(number_field), prepared(&prepared_key) {}

  std::string_view key;
  std::string* text = nullptr;
  int32_t* number = nullptr;
  const record::PreparedKey* prepared;
};

// The lines a request's parser reads, in order, into the call's fields.
std::array<ParserKey, 7> RequestKeys(CallFields& fields);
// The lines an answer's parser reads, in order: the call's fields and the answer's
// ServerPort and ServerHostName.
std::array<ParserKey, 9> AnswerKeys(CallFields& fields, int32_t& server_port,
                                    std::string& server_host_name);

// Parses a request or an answer into its owner's fields: the version check, then
// each key of `keys` in order, then the parameters into `params`. Never throws and
// shows nothing: an error ends the parse, leaving the fields written before it, and
// is returned for the caller to report. Linear in the length of the text. At most
// 16 keys are looked for (the request and answer tables have 7 and 9).
[[nodiscard]] std::optional<Error> ParseMessage(std::string_view text,
                                                std::string& received_version,
                                                std::span<const ParserKey> keys,
                                                ParameterList& params);

// What one owner's parses keep from one to the next while its text grows at its end
// (a held request whose connection goes on sending), so that each parse costs only
// what the text gained: the lines already indexed, and which fields and parameters
// already hold what those lines say. The result is always that of parsing the whole
// text. The owner tells it when its text was replaced (Reset) and when anything but
// the parser changed the fields or the list the parse writes (FieldsChanged); it
// always passes the same key table.
class ParseCache {
 public:
  ParseCache();
  ~ParseCache();
  ParseCache(const ParseCache&);  // a copy starts afresh
  ParseCache& operator=(const ParseCache&);

  void Reset();
  void FieldsChanged();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// ParseMessage for a text that may have grown since the last parse with `cache`.
[[nodiscard]] std::optional<Error> ParseMessage(std::string_view text,
                                                std::string& received_version,
                                                std::span<const ParserKey> keys,
                                                ParameterList& params, ParseCache& cache);

// ParseMessage for a text the list may go on pointing into: a value longer than
// sixteen bytes is left in `text`, and copied out of it, its escapes reverted, when the
// host first reads it. Same result as parsing `text.str()`.
[[nodiscard]] std::optional<Error> ParseMessage(const HeldText& text, std::string& received_version,
                                                std::span<const ParserKey> keys,
                                                ParameterList& params);
[[nodiscard]] std::optional<Error> ParseMessage(const HeldText& text, std::string& received_version,
                                                std::span<const ParserKey> keys,
                                                ParameterList& params, ParseCache& cache);

}  // namespace zorvanetic
