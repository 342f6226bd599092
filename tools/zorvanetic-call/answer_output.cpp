#include "answer_output.h"

#include <string_view>

#include "common/json_text.h"

namespace zorvanetic::call_tool {

using tools::JsonString;

namespace {

// The columns to print: all of them, except that the empty list (its one
// placeholder column, without name and value) prints as no parameter at all.
int32_t PrintedColumns(const ParameterList& params) {
  if (params.Columns() == 1 && params.Name(1).empty() && params.Value(1).empty()) return 0;
  return params.Columns();
}

void AddField(std::string& out, std::string_view key, const std::string& json_value) {
  out += ",\n  ";
  out += JsonString(key);
  out += ": ";
  out += json_value;
}

std::string JsonParameters(const ParameterList& params) {
  int32_t columns = PrintedColumns(params);
  if (columns == 0) return "[]";
  std::string out = "[";
  for (int32_t i = 1; i <= columns; ++i) {
    out += i == 1 ? "\n    [" : ",\n    [";
    out += JsonString(params.Name(i)) + ", " + JsonString(params.Value(i)) + "]";
  }
  out += "\n  ]";
  return out;
}

}  // namespace

std::string AnswerLines(const RpcClientSU& client) {
  std::string out;
  out += "FunctionReturnMessage: " + client.FunctionReturnMessage() + "\n";
  out += "ServerHostName: " + client.ServerHostName() + "\n";
  out += "ServerPort: " + std::to_string(client.ServerPort()) + "\n";
  const ParameterList& params = client.Parameters();
  for (int32_t i = 1, columns = PrintedColumns(params); i <= columns; ++i) {
    out += params.Name(i) + "=" + params.Value(i) + "\n";
  }
  return out;
}

std::string AnswerJson(const RpcClientSU& client, bool result) {
  std::string out = "{\n  \"result\": ";
  out += result ? "true" : "false";
  AddField(out, "FunctionReturnMessage", JsonString(client.FunctionReturnMessage()));
  AddField(out, "ServerHostName", JsonString(client.ServerHostName()));
  AddField(out, "ServerPort", std::to_string(client.ServerPort()));
  AddField(out, "ClientAddress", JsonString(client.ClientAddress()));
  AddField(out, "ClientPort", std::to_string(client.ClientPort()));
  AddField(out, "ClientHostName", JsonString(client.ClientHostName()));
  AddField(out, "ClientApplicationName", JsonString(client.ClientApplicationName()));
  AddField(out, "ServerApplicationName", JsonString(client.ServerApplicationName()));
  AddField(out, "ServerFunctionName", JsonString(client.ServerFunctionName()));
  AddField(out, "Parameters", JsonParameters(client.Parameters()));
  out += "\n}\n";
  return out;
}

}  // namespace zorvanetic::call_tool
