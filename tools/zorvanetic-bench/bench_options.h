#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvanetic::bench_tool {

struct BenchOptions {
  std::string server;
  int32_t port = 0;
  // Calls in flight at once: all of them in a closed loop; the most there may be with
  // --rate (a call due while that many are in flight waits, its latency still counted
  // from when it was due).
  int32_t concurrency = 1;
  bool concurrency_given = false;
  std::optional<double> rate;  // calls per second, open loop; nullopt: closed loop
  int32_t threads = 1;         // loops, one per thread, each with its share of the load
  double duration_s = 10;      // used unless `calls` is set
  std::optional<int64_t> calls;
  std::string request_file;          // empty: the built-in worked request
  std::vector<std::string> sources;  // local addresses the calls are made from, in turn
  double call_timeout_s = 10;        // a call still unanswered after this counts as an error
  bool expect_echo = false;          // the answer must carry the request's parameters back
  // TLS on every call (--tls): the server's certificate is checked against `tls_ca` (the
  // system's store when empty) for `tls_server_name` (the server's address or name when
  // empty); a client certificate when `tls_cert` is set; each call resumes the session of
  // the loop's last one unless `tls_resume` is off.
  bool tls = false;
  std::string tls_ca;
  std::string tls_cert;
  std::string tls_key;
  std::string tls_server_name;
  bool tls_resume = true;
  bool json = false;
  bool progress = true;  // shown only when standard error is a terminal
};

// The concurrency with --rate when none is given.
inline constexpr int32_t kDefaultRateConcurrency = 1000;

// Reads the command line. Nothing, with `exit_status` set, when the tool is to leave
// at once: the help or the version was printed, or a usage error.
std::optional<BenchOptions> ReadCommandLine(int argc, const char* const* argv, int* exit_status);

}  // namespace zorvanetic::bench_tool
