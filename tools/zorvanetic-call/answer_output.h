#pragma once

#include <cstdio>

#include "zorvanetic/client/rpc_client_su.h"

namespace zorvanetic::call_tool {

// Both write straight to `out`, a parameter at a time.

// The answer as "FunctionReturnMessage: ...", "ServerHostName: ...", "ServerPort: ..."
// lines, then one NAME=VALUE line per parameter; every text escaped as
// tools::TerminalText says, so one line is one field.
void WriteAnswerLines(std::FILE* out, const RpcClientSU& client);

// The call's outcome as one JSON object with the key "result" first.
void WriteAnswerJson(std::FILE* out, const RpcClientSU& client, bool result);

}  // namespace zorvanetic::call_tool
