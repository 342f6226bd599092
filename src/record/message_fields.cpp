#include "record/message_fields.h"

namespace zorvanetic {

namespace {

constexpr std::array<record::PreparedKey, kFieldRows.size()> PrepareKeys() {
  std::array<record::PreparedKey, kFieldRows.size()> keys{};
  for (size_t k = 0; k < kFieldRows.size(); ++k) keys[k] = record::PreparedKey(kFieldRows[k].key);
  return record::WithUniqueHeads(keys);
}

// The row of `field` in the table.
constexpr size_t RowOf(Field field) {
  for (size_t k = 0; k < kFieldRows.size(); ++k) {
    if (kFieldRows[k].field == field) return k;
  }
  return kFieldRows.size();
}

// Where `field` goes in a table: its text or its number, in the row the table gives it.
// A message that does not carry it gets no field for it.
template <Field field>
void Put(MessageTable& table, bool answer, std::string* text) {
  constexpr size_t k = RowOf(field);
  static_assert(k < kFieldRows.size());
  if (answer ? kFieldRows[k].in_answer : kFieldRows[k].in_request) table.texts[k] = text;
}
template <Field field>
void Put(MessageTable& table, bool answer, int32_t* number) {
  constexpr size_t k = RowOf(field);
  static_assert(k < kFieldRows.size());
  if (answer ? kFieldRows[k].in_answer : kFieldRows[k].in_request) table.numbers[k] = number;
}

// The table over `f` of the rows a message carries; an answer's own fields go to
// `server_port` and `server_host_name`.
MessageTable TableOf(CallFields& f, bool answer, int32_t* server_port,
                     std::string* server_host_name) {
  MessageTable table;
  table.keys = kFieldKeys;
  Put<Field::kClientAddress>(table, answer, &f.client_address);
  Put<Field::kClientPort>(table, answer, &f.client_port);
  Put<Field::kClientHostName>(table, answer, &f.client_host_name);
  Put<Field::kClientApplicationName>(table, answer, &f.client_application_name);
  Put<Field::kServerAddress>(table, answer, &f.server_address);
  Put<Field::kServerPort>(table, answer, server_port);
  Put<Field::kServerHostName>(table, answer, server_host_name);
  Put<Field::kServerApplicationName>(table, answer, &f.server_application_name);
  Put<Field::kServerFunctionName>(table, answer, &f.server_function_name);
  Put<Field::kFunctionReturnMessage>(table, answer, &f.function_return_message);
  return table.Told();
}

}  // namespace

constexpr std::array<record::PreparedKey, kFieldRows.size()> kFieldKeys = PrepareKeys();

MessageTable& MessageTable::Told() {
  wanted = 0;
  wanted_numbers = 0;
  const size_t n = keys.size() < kMaxParsedKeys ? keys.size() : kMaxParsedKeys;
  for (size_t k = 0; k < n; ++k) {
    if (numbers[k] != nullptr) {
      wanted_numbers |= uint32_t{1} << k;
      wanted |= uint32_t{1} << k;
    } else if (texts[k] != nullptr) {
      wanted |= uint32_t{1} << k;
    }
  }
  return *this;
}

MessageTable RequestTable(CallFields& fields) { return TableOf(fields, false, nullptr, nullptr); }

MessageTable AnswerTable(CallFields& fields, int32_t& server_port, std::string& server_host_name) {
  return TableOf(fields, true, &server_port, &server_host_name);
}

}  // namespace zorvanetic
