#pragma once

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/socket/native_socket.h"
#include "zorvanetic/platform/event_loop.h"

namespace zorvanetic::platform {

class TlsContext;

// A connection a listener took from the kernel, waiting for Accept(request_id) on
// another socket of the same loop, with what accept4 and the listener know of it.
struct ParkedConnection {
  UniqueDescriptor descriptor;
  asio::ip::tcp::endpoint peer;
  uint16_t local_port = 0;
  std::shared_ptr<TlsContext> tls;  // the listener's TLS, if it speaks it
};

// The connections one listener parked, each under its request id; they close with
// it. Request ids are unique in the process, so that Accept on any socket finds the
// listener that holds the connection. Used on the loop's thread; the ids' directory
// is shared by every loop.
class ParkedConnections {
 public:
  explicit ParkedConnections(const EventLoop& loop) : loop_(loop) {}
  ~ParkedConnections();
  ParkedConnections(const ParkedConnections&) = delete;
  ParkedConnections& operator=(const ParkedConnections&) = delete;

  // Keeps `connection`; the request id to announce it under.
  int32_t Park(ParkedConnection connection);
  // Closes the connection `request_id` names, if this listener still keeps it.
  void Close(int32_t request_id);
  // The connection `request_id` names, taken from the listener of `loop` that parked it.
  static std::optional<ParkedConnection> Take(int32_t request_id, const EventLoop& loop);
  // The peer of the connection `request_id` names, still parked by a listener of `loop`:
  // lets a server decide whether to take it before spending anything on it.
  static std::optional<asio::ip::tcp::endpoint> PeerOf(int32_t request_id, const EventLoop& loop);

 private:
  const EventLoop& loop_;
  std::unordered_map<int32_t, ParkedConnection> parked_;
};

}  // namespace zorvanetic::platform
