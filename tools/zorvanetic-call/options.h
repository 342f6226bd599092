#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/socket.h"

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
  bool help = false;
  bool version = false;
  bool show_wire = false;  // the request and the answer as they went, on standard error
  size_t max_message_bytes = RpcClientSU::kDefaultMaxMessageBytes;
};

// Parses the command line (without the program name). On a usage error returns
// nothing and sets `error` to a one-line reason.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

extern const char kUsageLine[];
extern const char kHelpText[];

}  // namespace zorvanetic::call_tool
