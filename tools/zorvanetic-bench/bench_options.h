#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvanetic::bench_tool {

struct BenchOptions {
  std::string server;
  int32_t port = 0;
  int32_t concurrency = 1;
  double duration_s = 10;  // used unless `calls` is set
  std::optional<int64_t> calls;
  std::string request_file;          // empty: the built-in worked request
  std::vector<std::string> sources;  // local addresses the calls are made from, in turn
  double call_timeout_s = 10;        // a call still unanswered after this counts as an error
  bool json = false;
  bool progress = true;  // shown only when standard error is a terminal
};

// Reads the command line. Nothing, with `exit_status` set, when the tool is to leave
// at once: the help or the version was printed, or a usage error.
std::optional<BenchOptions> ReadCommandLine(int argc, const char* const* argv, int* exit_status);

}  // namespace zorvanetic::bench_tool
