// What the plain-socket peers and the client loop of the benchmarks share: their
// command line, the end-of-message match and the one-line JSON result.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace zorvanetic::bench_peers {

struct PeerOptions {
  std::vector<std::string> servers;  // called in turn; default 127.0.0.1
  int port = 0;
  long calls = 1000;
  int processes = 1;         // server: worker processes sharing the port
  std::string request_file;  // client: the request; server: the answer
};

inline PeerOptions ParsePeerOptions(int argc, char** argv) {
  PeerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--server") {
      options.servers.push_back(value), ++i;
    } else if (arg == "--port") {
      options.port = std::atoi(value), ++i;
    } else if (arg == "--calls") {
      options.calls = std::atol(value), ++i;
    } else if (arg == "--file") {
      options.request_file = value, ++i;
    } else if (arg == "--processes") {
      options.processes = std::max(1, std::atoi(value)), ++i;
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
      std::exit(2);
    }
  }
  if (options.servers.empty()) options.servers.push_back("127.0.0.1");
  return options;
}

inline std::string ReadFileOrExit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Matches the end line exactly as the benchmarks write it. No other byte of the
// pattern is a CR, so a mismatch restarts at a CR or at nothing.
class EndLine {
 public:
  bool Feed(std::string_view bytes) {
    for (char c : bytes) {
      if (c == kPattern[matched_]) {
        if (++matched_ == kPattern.size()) return true;
      } else {
        matched_ = c == '\r' ? 1 : 0;
      }
    }
    return false;
  }
  void Reset() { matched_ = 0; }

 private:
  static constexpr std::string_view kPattern = "\r\nEOMflag:Yes";
  size_t matched_ = 0;
};

inline void PrintResult(long calls, long errors, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  std::printf("{\"calls\":%ld,\"errors\":%ld,\"seconds\":%.6f,\"calls_per_second\":%.1f}\n", calls,
              errors, seconds, seconds > 0 ? static_cast<double>(calls) / seconds : 0.0);
  std::fflush(stdout);
}

}  // namespace zorvanetic::bench_peers
