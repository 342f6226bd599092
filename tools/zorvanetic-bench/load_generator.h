#pragma once

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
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

// How a call failed.
enum class ErrorKind {
  kConnect,     // no connection: refused, unreachable, no socket
  kReset,       // the server reset the connection
  kClosed,      // the server closed before the answer's end line
  kTimeout,     // no whole answer within the call time-out
  kVersion,     // the answer's version is not 1.0
  kUnreadable,  // the answer does not parse
  kEcho,        // the answer's parameters are not the request's
  kIo,          // another socket error
  kTls,         // the TLS handshake failed (certificate not verified, not a TLS server)
};
inline constexpr size_t kErrorKinds = 9;
// The kind's name in the report: "connect", "reset", ...
const char* ErrorKindName(ErrorKind kind);

struct LoadResult {
  int64_t answered = 0;
  int64_t errors = 0;
  std::array<int64_t, kErrorKinds> errors_by_kind{};
  std::array<std::string, kErrorKinds> first_error_by_kind;  // what the first of each said
  std::string first_error;
  double seconds = 0;
  std::vector<uint64_t> latencies_ns;  // one per answered call
  int64_t tls_full = 0;                // TLS handshakes done in full
  int64_t tls_resumed = 0;             // TLS handshakes that resumed a session

  // Adds `other`'s calls to these; its first errors count where these have none.
  void Merge(LoadResult&& other);
};

// What the calls are and how they are checked.
struct Workload {
  std::string request;
  // The parameters an echoing server sends back, in order, when they are checked.
  bool expect_echo = false;
  std::vector<std::pair<std::string, std::string>> echoed;
};

// One loop's share of the load.
struct Share {
  int32_t index = 0;  // of the loops, 0 to `loops` - 1
  int32_t loops = 1;
  std::chrono::steady_clock::time_point begin;  // the same for every loop
};

// Counts a loop keeps for the progress line; only the loop writes them.
struct LiveCounts {
  std::atomic<int64_t> answered{0};
  std::atomic<int64_t> errors{0};
};

// Makes this loop's share of the calls, one connection each, on an epoll set of its
// own: connect, send the request, read until the end line, check the answer, close.
// A closed loop keeps its share of the concurrency in flight. An open loop (--rate)
// starts each call when it is due, the loops' calls interleaved on one schedule, and
// counts its latency from then; a call that cannot start before its time-out has
// passed counts as timed out. Calls go out from `sources` in turn when there are any.
// With --tls every call is a TLS connection, its handshake part of its latency.
LoadResult RunLoad(const Target& target, const std::vector<Target>& sources,
                   const Workload& workload, const BenchOptions& options, const Share& share,
                   LiveCounts& live);

}  // namespace zorvanetic::bench_tool
