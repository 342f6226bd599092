#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench_options.h"

namespace zorvanetic::bench_tool {

// Where the calls go, as getaddrinfo found it.
struct Target {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// Resolves `host` and `port` (0 for a source address); on failure returns false and
// says why in `error`.
bool ResolveTarget(const std::string& host, int32_t port, Target* target, std::string* error);

struct LoadResult {
  int64_t answered = 0;
  int64_t errors = 0;
  double seconds = 0;
  std::vector<uint64_t> latencies_ns;  // one per answered call
  std::string first_error;
};

// Figures so far, for the progress line.
struct Progress {
  double seconds = 0;
  int64_t answered = 0;
  int64_t errors = 0;
};

// Makes calls of one connection each, `concurrency` at a time, on one epoll loop:
// connect, send the request, read until the end-of-message line, close. A call
// fails when it cannot connect, the server closes or resets before the end line,
// or no answer has come within the call time-out.
// Calls go out from `sources` in turn when there are any.
LoadResult RunLoad(const Target& target, const std::vector<Target>& sources,
                   const std::string& request, const BenchOptions& options,
                   const std::function<void(const Progress&)>& on_progress);

}  // namespace zorvanetic::bench_tool
