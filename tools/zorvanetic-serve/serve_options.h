#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvanetic::serve_tool {

struct ServeOptions {
  int32_t port = -1;
  std::string message = "OK";
  bool clear = false;
  int32_t delay_ms = 0;
  bool log = false;
  int32_t processes = 1;  // workers sharing the port
  size_t max_message_bytes = size_t{64} << 20;
  int32_t idle_timeout = 60;  // seconds; 0: never
  bool help = false;
  bool version = false;
};

// Reads the command line (without the program name). On a usage error returns
// nullopt and puts the reason into `error`.
std::optional<ServeOptions> ParseServeOptions(const std::vector<std::string>& args,
                                              std::string* error);

extern const char kUsageLine[];
extern const char kHelpText[];

}  // namespace zorvanetic::serve_tool
