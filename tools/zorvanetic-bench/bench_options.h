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
  double duration_s = 10;      // used unless `calls` is set
  std::optional<int64_t> calls;
  std::string request_file;    // empty: the built-in worked request
  std::vector<std::string> sources;  // local addresses the calls are made from, in turn
  double call_timeout_s = 10;  // a call still unanswered after this counts as an error
  bool json = false;
  bool progress = true;  // shown only when standard error is a terminal
};

// The outcome of reading the command line: options to run with, or an exit code
// and the text to print (help on standard output, a usage error on standard error).
struct ParsedCommandLine {
  std::optional<BenchOptions> options;
  int exit_code = 0;
  std::string out;
  std::string err;
};

ParsedCommandLine ParseBenchOptions(int argc, const char* const* argv);

}  // namespace zorvanetic::bench_tool
