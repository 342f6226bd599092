#pragma once

#include <string>

#include "zorvanetic/client/rpc_client_su.h"

namespace zorvanetic::call_tool {

// The answer as "FunctionReturnMessage: ...", "ServerHostName: ...", "ServerPort: ..."
// lines, then one NAME=VALUE line per parameter.
std::string AnswerLines(const RpcClientSU& client);

// The call's outcome as one JSON object with the key "result" first.
std::string AnswerJson(const RpcClientSU& client, bool result);

}  // namespace zorvanetic::call_tool
