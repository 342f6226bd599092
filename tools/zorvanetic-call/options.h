#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/socket/socket.h"

namespace zorvanetic::call_tool {

enum class OutputFormat { kLines, kJson, kRaw };

struct Options {
  std::string server;
  int32_t port = 0;
  std::optional<std::string> app;
  std::optional<std::string> function;
  std::string client_app;
  int32_t timeout = 10;
  OutputFormat format = OutputFormat::kLines;
  platform::WireEncoding encoding = platform::WireEncoding::kUtf8;
  std::vector<std::pair<std::string, std::string>> parameters;  // in command-line order
  bool show_wire = false;  // the request and the answer as they went, on standard error
  size_t max_message_bytes = RpcClientSU::kDefaultMaxMessageBytes;
  bool tls = false;  // with tls_options
  TlsClientOptions tls_options;
};

// Reads the command line. Nothing, with `exit_status` set, when the tool is to leave
// at once: the help or the version was printed, or a usage error.
std::optional<Options> ReadCommandLine(int argc, const char* const* argv, int* exit_status);

}  // namespace zorvanetic::call_tool
