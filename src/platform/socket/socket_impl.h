#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop_impl.h"
#include "platform/socket/connection_poller.h"
#include "platform/socket/host_lookup.h"
#include "platform/socket/native_socket.h"
#include "platform/socket/parked_connections.h"
#include "platform/socket/wire_codec.h"
#include "zorvanetic/platform/socket/socket.h"
#include "zorvanetic/platform/socket/socket_array.h"

namespace zorvanetic::platform {

inline constexpr size_t kReadChunk = 64 * 1024;  // bytes taken from the kernel per read
inline constexpr int kAcceptBurst = 16;          // connections taken per wake-up at most

// The events a socket raises, each kept apart by the gate in socket_events.cpp.
enum class SocketEvent : uint8_t {
  kConnectionRequest,
  kDataArrival,
  kSendComplete,
  kClose,
  kError
};
inline constexpr size_t kSocketEventKinds = 5;

// An event not raised yet. `generation` is that of the connection it belongs to.
struct PendingEvent {
  PendingEvent(SocketEvent k, uint64_t gen, int32_t v = 0, std::error_code e = {})
      : kind(k), generation(gen), value(v), error(e) {}

  SocketEvent kind;
  uint64_t generation;
  int32_t value;  // ConnectionRequest: the request id; SendComplete: how many
  std::error_code error;
};

// The socket's state, shared with its pending operations. `owner` is cleared when
// the Socket is destroyed; `generation` changes whenever the connection or listener
// is closed, so completions that belong to an older one are dropped. The descriptor
// of the connection or listener is watched by the loop's ConnectionPoller, which
// reports what the system says once per change (edge-triggered): what is reported
// and not used yet is kept in `readable`, `acceptable` and `write_blocked`.
struct Socket::Impl : std::enable_shared_from_this<Socket::Impl>, ReadinessWatcher {
  explicit Impl(EventLoop& l);
  ~Impl();

  // What the poller reports for the descriptor (socket_events.cpp).
  void OnReady(uint32_t events) override;
  // Watches `descriptor` (now the socket's own) for `events`; false with errno set.
  bool WatchDescriptor(uint32_t events);

  bool Alive(uint64_t gen) const { return owner != nullptr && gen == generation; }
  void AssertLoop() const { loop.AssertOnLoopThread(); }
  // Drops the connection or listener and every pending operation; keeps received text.
  void CloseNative();
  // Fails with "wrong socket state" unless the socket is closed or failed.
  void RequireClosed() const;
  // Before a new connection: closes what is open and forgets what the last one left
  // (held events, received text, a character cut between reads).
  void StartAfresh();
  // The failure of a connect, listen or accept: state 9 and the error event.
  void Fail(const std::error_code& error);
  // A connection ended by an error: state 9, the error event, then the close event.
  void EndConnection(const std::error_code& error);

  // Connecting (socket_connect.cpp).
  void Connect();
  void OnResolved(uint64_t gen, std::vector<asio::ip::tcp::endpoint> endpoints);
  void ConnectNext(uint64_t gen, std::error_code last_error);
  // The system's answer to the connect in progress: `events` as the poller reported.
  void OnConnectOutcome(uint64_t gen, uint32_t events);
  // The descriptor is the socket's own and watched; `local_port`: the connection's
  // port when the caller knows it, else 0.
  void BeginConnection(const asio::ip::tcp::endpoint& peer, uint16_t local_port);
  // The connection's local address, read from the system once per connection.
  const asio::ip::tcp::endpoint* LocalEndpoint();

  // Reading and writing (socket_stream.cpp).
  void StartRead(uint64_t gen);
  // Reads once if the system reported something not read yet.
  void ReadReported(uint64_t gen);
  void OnRead(uint64_t gen, std::string_view bytes);
  void OnPeerClosed(uint64_t gen);
  void SendData(std::string_view text);
  // Hands the queued texts to the kernel; what it took is completed from the loop.
  void WriteQueued(uint64_t gen);
  void OnWrite(uint64_t gen, const std::error_code& error, size_t bytes);
  std::string GetData();

  // The event gate (socket_events.cpp). Emit raises an event now, or holds it while
  // a handler of the same event of the same connection is still running, while
  // earlier events of this socket are held, or while the loop is nested too deeply.
  void Emit(PendingEvent event);
  bool MustHold(const PendingEvent& event) const;
  // Raises the held events that may be raised now, in order.
  void FlushHeld();
  // Forgets the held events: the connection they belong to was closed or replaced.
  void DropHeld();

  // Listening (socket_listen.cpp).
  void Listen();
  // Goes on taking connections, from the loop, if the system reported some not taken yet.
  void StartAccept(uint64_t gen);
  // Takes the connections waiting in the kernel's queue, up to kAcceptBurst.
  void AcceptWaiting(uint64_t gen);
  void RestForDescriptors(uint64_t gen);
  void Deliver(uint64_t gen, UniqueDescriptor accepted, const asio::ip::tcp::endpoint& peer);
  void SetAcceptPaused(bool paused);
  void Accept(int32_t request_id);

  EventLoop& loop;
  Socket* owner = nullptr;
  // The array the socket is an element of, and its index there; cleared with `owner`.
  SocketArray* array = nullptr;
  int32_t array_index = 0;
  SocketState state = SocketState::kClosed;
  uint64_t generation = 0;

  std::string remote_host;
  int32_t remote_port = 0;
  int32_t local_port = 0;   // the port asked for before Listen
  bool reuse_port = false;  // Listen shares the port with other listeners that ask for it
  // The connection's addresses: the peer's as accept4 or connect had it (shown as
  // text only when asked for), the local port when the listener told it, and the
  // local address once read.
  asio::ip::tcp::endpoint peer;
  bool peer_known = false;
  uint16_t known_local_port = 0;
  std::optional<asio::ip::tcp::endpoint> local_endpoint;

  std::shared_ptr<HostLookup> lookup;  // while resolving RemoteHost
  // The addresses a connect tries in turn, and the one being tried.
  std::shared_ptr<std::vector<asio::ip::tcp::endpoint>> connect_to;
  size_t connect_next = 0;
  bool connect_pending = false;  // the system has not answered the connect yet

  // The connection's or the listener's descriptor, and its place in the poller.
  UniqueDescriptor descriptor;
  ConnectionPoller::Token token = 0;
  bool readable = false;       // reported readable (or closed by the peer), not drained
  bool hung_up = false;        // the peer's close or an error was reported: read to the end
  bool reading = false;        // the connection reads as soon as something is reported
  bool read_posted = false;    // a read is queued with the loop
  bool write_blocked = false;  // the kernel took no more: writing waits for EPOLLOUT
  bool watch_out = false;      // EPOLLOUT is among the events watched
  // What only a listening socket needs, made by its first Listen.
  struct Listener {
    explicit Listener(EventLoop& loop) : retry(LoopBackend(loop).io), parked(loop) {}
    asio::steady_timer retry;  // out of descriptors: the rest before the next accept
    asio::ip::tcp protocol = asio::ip::tcp::v6();
    uint16_t port = 0;
    ParkedConnections parked;  // taken from the kernel, announced, not accepted yet
  };
  std::unique_ptr<Listener> listener;
  bool accept_paused = false;
  bool acceptable = false;     // reported connections waiting, not all taken yet
  bool accept_posted = false;  // taking connections is queued with the loop
  bool resting = false;        // out of descriptors: waiting before the next accept

  WireCodec codec;
  std::string received;       // decoded text not yet taken
  size_t bytes_waiting = 0;   // raw bytes behind `received` plus held-back bytes
  bool close_raised = false;  // the close event was raised for this connection

  // Lists, not deques: an empty list allocates nothing, so an idle connection pays
  // for neither.
  std::list<std::string> send_queue;  // one entry per SendData, encoded
  size_t send_offset = 0;             // bytes of the front entry already written
  bool writing = false;
  // Nagle's algorithm only ever delays a write that follows unacknowledged data: a
  // connection that sends one small message never needs it off. It is turned off
  // (once) for a second message or a large one.
  bool no_delay = false;
  bool sent_any = false;  // SendData was called on this connection

  std::list<PendingEvent> held;  // events not raised yet, in order
  // Per event kind, the generation whose handler is running up the stack, if any.
  uint64_t raising[kSocketEventKinds] = {kNotRaising, kNotRaising, kNotRaising, kNotRaising,
                                         kNotRaising};
  uint64_t drops = 0;             // counts DropHeld, so a raise in progress can tell
  bool read_paused = false;       // no read is pending until the held DataArrival is raised
  bool accept_held = false;       // no accept is pending until the held request is raised
  bool awaiting_release = false;  // queued with the loop until the stack unwinds

 private:
  static constexpr uint64_t kNotRaising = ~uint64_t{0};
  void Hold(PendingEvent event);
  void Dispatch(const PendingEvent& event);
  // Raises an event on the array (when the socket is an element), then, if the array
  // and the socket are still there, on the socket itself.
  template <typename OnArray, typename OnSocket>
  void RaiseOnBoth(OnArray on_array, OnSocket on_socket) {
    if (array != nullptr && !on_array(*array)) return;
    if (owner != nullptr) on_socket(*owner);
  }
};

}  // namespace zorvanetic::platform
