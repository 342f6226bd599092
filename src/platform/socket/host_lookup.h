#pragma once

#include <ares.h>

#include <asio/ip/tcp.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zorvanetic/platform/event_loop.h"

namespace zorvanetic::platform {

// One host-name lookup on a resolver channel of its own, driven by the loop: the
// channel's sockets are watched by the loop and its time-outs run on a loop timer,
// so no thread is involved and any number of lookups run at once. The hosts file
// is read first; name servers are the system's unless SetNameServers chose others.
// Cancel() abandons the lookup at once: its queries and sockets are gone and no
// result follows.
class HostLookup : public std::enable_shared_from_this<HostLookup> {
 public:
  // Addresses in the resolver's order, each with `port`; empty when the name was not found.
  using Done = std::function<void(std::vector<asio::ip::tcp::endpoint>)>;

  // Starts the lookup. `done` runs later from the loop, never from inside Start.
  static std::shared_ptr<HostLookup> Start(EventLoop& loop, const std::string& host, uint16_t port,
                                           Done done);

  HostLookup(EventLoop& loop, uint16_t port, Done done);
  ~HostLookup();
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  void Cancel();

 private:
  // A socket of the channel and the waits the loop has pending on it.
  struct Watch {
    Watch(asio::io_context& io, int fd) : descriptor(io, fd) {}
    asio::posix::stream_descriptor descriptor;
    uint64_t id = 0;
    bool want_read = false, want_write = false;
    bool reading = false, writing = false;
  };

  static void OnSocketState(void* data, ares_socket_t fd, int readable, int writable);
  static void OnResult(void* arg, int status, int timeouts, ares_addrinfo* result);

  void Begin(const std::string& host);
  void SetInterest(int fd, bool readable, bool writable);
  void Arm(int fd);
  void OnReady(int fd, uint64_t id, bool readable);
  void ArmTimer();
  // Runs after each step of the channel: delivers a finished result, else re-arms the timer.
  void AfterProcessing();
  void Shutdown();

  EventLoop& loop_;
  uint16_t port_;
  Done done_;
  ares_channel channel_ = nullptr;
  std::map<int, std::unique_ptr<Watch>> watches_;
  uint64_t next_watch_id_ = 0;
  asio::steady_timer timer_;
  uint64_t timer_generation_ = 0;
  bool finished_ = false;  // the result has come (stored in `endpoints_`)
  bool cancelled_ = false;
  std::vector<asio::ip::tcp::endpoint> endpoints_;
};

// Initialises c-ares once per process.
void InitResolverLibrary();
// Gives a new channel the name servers chosen by SetNameServers, if any (an ARES_ status).
int ApplyNameServers(ares_channel channel);

}  // namespace zorvanetic::platform
