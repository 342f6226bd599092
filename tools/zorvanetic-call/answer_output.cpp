#include "answer_output.h"

#include <string>
#include <string_view>

#include "common/json_text.h"
#include "common/terminal_text.h"

namespace zorvanetic::call_tool {

using tools::JsonString;
using tools::WriteJsonString;

namespace {

void Put(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

// The columns to print: all of them, except that the empty list (its one
// placeholder column, without name and value) prints as no parameter at all.
int32_t PrintedColumns(const ParameterList& params) {
  // A single column with a name or a value still counts: name "" with value "x" prints as one
  // parameter.
  if (params.Columns() == 1 && params.Name(1).empty() && params.Value(1).empty()) return 0;
  return params.Columns();
}

// ",\n  "KEY": " before a field's value.
void Key(std::FILE* out, std::string_view key) {
  Put(out, ",\n  ");
  Put(out, JsonString(key));
  Put(out, ": ");
}

void TextField(std::FILE* out, std::string_view key, std::string_view value) {
  Key(out, key);
  WriteJsonString(out, value);
}

void NumberField(std::FILE* out, std::string_view key, int32_t value) {
  Key(out, key);
  Put(out, std::to_string(value));
}

// Writes an array of [name, value] pairs rather than an object, which keeps the parameters in
// order. Columns count from 1.
void Parameters(std::FILE* out, const ParameterList& params) {
  Key(out, "Parameters");
  const int32_t columns = PrintedColumns(params);
  if (columns == 0) return Put(out, "[]");
  Put(out, "[");
  for (int32_t i = 1; i <= columns; ++i) {
    Put(out, i == 1 ? "\n    [" : ",\n    [");
    WriteJsonString(out, params.Name(i));
    Put(out, ", ");
    WriteJsonString(out, params.Value(i));
    Put(out, "]");
  }
  Put(out, "\n  ]");
}

}  // namespace

void WriteAnswerLines(std::FILE* out, const RpcClientSU& client) {
  // Every text here is the server's: escaped, so that it can neither add a line nor
  // reach the terminal as a control.
  std::string line;
  auto put_line = [out, &line](std::string_view key, std::string_view separator,
                               std::string_view value) {
    line.clear();
    tools::AppendTerminalText(line, key);
    line += separator;
    tools::AppendTerminalText(line, value);
    line += '\n';
    Put(out, line);
  };
  put_line("FunctionReturnMessage", ": ", client.FunctionReturnMessage());
  put_line("ServerHostName", ": ", client.ServerHostName());
  put_line("ServerPort", ": ", std::to_string(client.ServerPort()));
  const ParameterList& params = client.Parameters();
  for (int32_t i = 1, columns = PrintedColumns(params); i <= columns; ++i) {
    put_line(params.Name(i), "=", params.Value(i));
  }
  std::fflush(out);
}

void WriteAnswerJson(std::FILE* out, const RpcClientSU& client, bool result) {
  // The outcome comes from the caller, not from the client.
  Put(out, result ? "{\n  \"result\": true" : "{\n  \"result\": false");
  TextField(out, "FunctionReturnMessage", client.FunctionReturnMessage());
  TextField(out, "ServerHostName", client.ServerHostName());
  NumberField(out, "ServerPort", client.ServerPort());
  TextField(out, "ClientAddress", client.ClientAddress());
  NumberField(out, "ClientPort", client.ClientPort());
  TextField(out, "ClientHostName", client.ClientHostName());
  TextField(out, "ClientApplicationName", client.ClientApplicationName());
  TextField(out, "ServerApplicationName", client.ServerApplicationName());
  TextField(out, "ServerFunctionName", client.ServerFunctionName());
  Parameters(out, client.Parameters());
  Put(out, "\n}\n");
  std::fflush(out);
}

}  // namespace zorvanetic::call_tool
