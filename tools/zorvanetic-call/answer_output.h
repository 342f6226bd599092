#pragma once

#include <cstdio>

#include "zorvanetic/client/rpc_client_su.h"

namespace zorvanetic::call_tool {

// Both write straight to `out`, a large value in pieces, so that printing an answer
// costs no copy of it.

// The answer as "FunctionReturnMessage: ...", "ServerHostName: ...", "ServerPort: ..."
// lines, then one NAME=VALUE line per parameter.
void WriteAnswerLines(std::FILE* out, const RpcClientSU& client);

// The call's outcome as one JSON object with the key "result" first.
void WriteAnswerJson(std::FILE* out, const RpcClientSU& client, bool result);

}  // namespace zorvanetic::call_tool
