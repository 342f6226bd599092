#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "record/bytes.h"
#include "zorvanetic/record/call_fields.h"
#include "zorvanetic/record/message_keys.h"

namespace zorvanetic {

// The most keys a parse looks for (the lines a request or an answer carries are ten).
inline constexpr size_t kMaxParsedKeys = 16;

// The fields a request's or an answer's key lines fill.
enum class Field : uint8_t {
  kClientAddress,
  kClientPort,
  kClientHostName,
  kClientApplicationName,
  kServerAddress,
  kServerPort,
  kServerHostName,
  kServerApplicationName,
  kServerFunctionName,
  kFunctionReturnMessage,
};

// One row of the table of key lines: the key as written, the field it fills, and
// which messages carry it.
struct FieldRow {
  std::string_view key;
  Field field;
  bool in_request;
  bool in_answer;
};

// Every key line of both messages, in the order a parse reads them: a request's seven
// and an answer's nine each keep the order they are written in, so that a number that
// fails stops the parse where it always did.
inline constexpr std::array<FieldRow, 10> kFieldRows = {{
    {keys::kClientAddress, Field::kClientAddress, true, true},
    {keys::kClientPort, Field::kClientPort, true, true},
    {keys::kClientHostName, Field::kClientHostName, true, true},
    {keys::kClientApplicationName, Field::kClientApplicationName, true, true},
    {keys::kServerAddress, Field::kServerAddress, true, false},
    {keys::kServerPort, Field::kServerPort, false, true},
    {keys::kServerHostName, Field::kServerHostName, false, true},
    {keys::kServerApplicationName, Field::kServerApplicationName, true, true},
    {keys::kServerFunctionName, Field::kServerFunctionName, true, true},
    {keys::kFunctionReturnMessage, Field::kFunctionReturnMessage, false, true},
}};

// The rows' keys, prepared, in the rows' order (no two share a first word).
extern const std::array<record::PreparedKey, kFieldRows.size()> kFieldKeys;

// What a parse reads and where its values go: for key k of `keys`, the text field
// `texts[k]` or the number field `numbers[k]`; a key with neither is not looked for.
// The record's and the client's tables are the rows above over their fields.
struct MessageTable {
  std::span<const record::PreparedKey> keys;
  std::array<std::string*, kMaxParsedKeys> texts{};
  std::array<int32_t*, kMaxParsedKeys> numbers{};
  // Bit k: key k has a field; key k's field is a number. Set by Told().
  uint32_t wanted = 0;
  uint32_t wanted_numbers = 0;

  // Sets the bits from the fields; a table is complete once told.
  MessageTable& Told();
};

// A request's fields, as the call record holds them.
MessageTable RequestTable(CallFields& fields);
// An answer's fields, as the client control holds them: the call's, and the answer's
// ServerPort and ServerHostName.
MessageTable AnswerTable(CallFields& fields, int32_t& server_port, std::string& server_host_name);

}  // namespace zorvanetic
