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
  int32_t threads = 1;    // loops in each process, sharing the port
  size_t max_message_bytes = size_t{64} << 20;
  size_t max_held_bytes = size_t{1} << 30;  // by all connections together
  int32_t idle_timeout = 60;                // seconds; 0: never
  int32_t stats_interval = 0;               // seconds between lines of counters; 0: none
  // Who may connect: the allow-list ("" lets everyone in) and the cap per client address.
  std::string allow;
  int32_t max_connections_per_address = 0;  // 0: no cap
  // TLS on every connection when a certificate is given; with a client CA, clients must
  // present a certificate of it.
  std::string tls_cert, tls_key, tls_client_ca;
  // Listening sockets handed over by the service manager, served instead of `port`.
  std::vector<int> listening_descriptors;
};

// Reads the command line; `listening_descriptors` are those the service manager handed
// over, with which --port may be left out. Nothing, with `exit_status` set, when the tool is to
// leave at once: the help or the version was printed, or a usage error.
std::optional<ServeOptions> ReadCommandLine(int argc, const char* const* argv,
                                            std::vector<int> listening_descriptors,
                                            int* exit_status);

}  // namespace zorvanetic::serve_tool
