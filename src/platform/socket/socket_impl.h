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
#include "platform/socket/socket_flags.h"
#include "platform/socket/tls_context.h"
#include "platform/socket/tls_session.h"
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

// The way of the socket layer's own parts (the loop's share, send_on_connect.h) to a
// socket's state, which Socket keeps private.
struct SocketAccess {
  using Impl = Socket::Impl;
  static Impl& Backend(const Socket& socket) { return *socket.impl_; }
};
using SocketImpl = SocketAccess::Impl;

// The socket's state, shared with its pending operations. `owner` is cleared when
// the Socket is destroyed; `generation` changes whenever the connection or listener
// is closed, so completions that belong to an older one are dropped. The descriptor
// of the connection or listener is watched by the loop's ConnectionPoller, which
// reports what the system says once per change (edge-triggered): what is reported
// and not used yet is kept in the flags kReadable, kAcceptable and kWriteBlocked.
struct Socket::Impl final : std::enable_shared_from_this<Socket::Impl>, ReadinessWatcher {
  explicit Impl(EventLoop& l);
  ~Impl();

  // What the poller reports for the descriptor (socket_events.cpp).
  void OnReady(uint32_t events) override;
  // A connection's wait on its descriptor alone (socket_connect.cpp).
  uint32_t PollEvents() const override;
  // Watches `descriptor` (now the socket's own) for `events`; false with errno set.
  bool WatchDescriptor(uint32_t events);

  bool Alive(uint64_t gen) const { return owner != nullptr && gen == generation; }
  bool Has(SocketFlag flag) const { return flags.Has(flag); }
  void AssertLoop() const { loop.AssertOnLoopThread(); }
  // Drops the connection or listener, every pending operation and the flags of either
  // (the one place they are reset); keeps received text.
  void CloseNative();
  // CloseNative for a connection that ends in error: its end is reported as the
  // connection's, delivered as deep as its other events were.
  void CloseKeepingOrigin();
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
  // port when the caller knows it, else 0. With `tls_with`, the connection speaks TLS
  // and counts as connected once its handshake is done.
  void BeginConnection(const asio::ip::tcp::endpoint& peer, uint16_t local_port,
                       const std::shared_ptr<TlsContext>& tls_with);
  // The connection's first text, written while the connect is in progress
  // (send_on_connect.h): whether it may be, and the write.
  bool CanSendOnConnect() const;
  void SendOnConnect(std::string_view text);
  // A failed connect forgets the text written with it: the caller writes it again.
  void DropSentOnConnect();
  // The connection's local address, read from the system once per connection.
  const asio::ip::tcp::endpoint* LocalEndpoint();

  // TLS (socket_tls.cpp): the handshake, then reads and writes through the session.
  void StartTls(const std::shared_ptr<TlsContext>& context);
  void DriveHandshake(uint64_t gen);
  void ReadTls(uint64_t gen, char* buffer);
  void WriteTls(uint64_t gen);

  // Reading and writing (socket_stream.cpp).
  void StartRead(uint64_t gen);
  // Reads once if the system reported something not read yet.
  void ReadReported(uint64_t gen);
  void OnRead(uint64_t gen, std::string_view bytes);
  void OnPeerClosed(uint64_t gen);
  void SendData(std::string_view text);
  // Encodes `text` onto the send queue (and turns Nagle's algorithm off when due).
  void QueueText(std::string_view text);
  // One gathering write of the queued texts: what the kernel took, or -1 and errno.
  ssize_t WriteSome();
  // Hands the queued texts to the kernel; what it took is completed from the loop.
  void WriteQueued(uint64_t gen);
  void OnWrite(uint64_t gen, const std::error_code& error, size_t bytes);
  std::string GetData();

  // The event gate (socket_events.cpp). Emit raises an event now, or holds it while
  // a handler of the same event of the same connection is still running, while
  // earlier events of this socket are held, or while the loop is nested too deeply.
  void Emit(PendingEvent event);
  bool MustHold(const PendingEvent& event);
  // Whether `event` waits for the stack to unwind: the run delivering it is nested past
  // kMaxNesting and it comes from a peer outside the loop, on a socket no wait names.
  // A connection this socket made, and one accepted from such a connection of the same
  // loop, are the host's own: their number is the host's, so they bound the nesting.
  bool HeldPastLimit(const PendingEvent& event);
  // The connection just made by Connect: delivered at any depth (socket_connect.cpp).
  void MarkOutbound();
  // Raises the held events that may be raised now, in order.
  void FlushHeld();
  // Forgets the held events: the connection they belong to was closed or replaced
  // (CloseNative first, which forgets the flags that waited for them).
  void DropHeld();

  // Listening (socket_listen.cpp).
  void Listen();
  // Listening on a descriptor that listens already (socket_adopt.cpp).
  void AdoptListener(int fd);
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
  int32_t local_port = 0;  // the port asked for before Listen
  // The connection's addresses: the peer's as accept4 or connect had it (shown as
  // text only when asked for, and only while kPeerKnown), the local port when the
  // listener told it, and the local address once read.
  asio::ip::tcp::endpoint peer;
  uint16_t known_local_port = 0;
  bool tls_reused = false;  // whether the last TLS handshake resumed a session
  // Read when first asked for: a connection nobody asks about pays a pointer for it.
  std::unique_ptr<asio::ip::tcp::endpoint> local_endpoint;

  std::shared_ptr<HostLookup> lookup;  // while resolving RemoteHost
  // The addresses a connect tries in turn, and the one being tried.
  std::unique_ptr<std::vector<asio::ip::tcp::endpoint>> connect_to;
  size_t connect_next = 0;

  // The connection's or the listener's descriptor, and its place in the poller.
  UniqueDescriptor descriptor;
  // Every yes-or-no fact of the socket, forgotten together when it closes.
  SocketFlags flags;
  ConnectionPoller::Token token = 0;
  // What only a listening socket needs, made by its first Listen.
  struct Listener {
    explicit Listener(EventLoop& loop) : retry(LoopBackend(loop).io), parked(loop) {}
    asio::steady_timer retry;  // out of descriptors: the rest before the next accept
    asio::ip::tcp protocol = asio::ip::tcp::v6();
    uint16_t port = 0;
    ParkedConnections parked;  // taken from the kernel, announced, not accepted yet
  };
  std::unique_ptr<Listener> listener;

  // The context of the socket's TLS options (a setting, kept until changed; a listener's
  // goes to the connections it parks), the connection's session, and whether the last
  // handshake resumed a session (tls_reused, beside the addresses).
  std::shared_ptr<TlsContext> tls_context;
  std::unique_ptr<TlsSession> tls;

  WireCodec codec;
  std::string received;      // decoded text not yet taken
  size_t bytes_waiting = 0;  // raw bytes behind `received` plus held-back bytes

  // Lists, not deques: an empty list allocates nothing, so an idle connection pays
  // for neither.
  std::list<std::string> send_queue;  // one entry per SendData, encoded
  size_t send_offset = 0;             // bytes of the front entry already written

  std::list<PendingEvent> held;  // events not raised yet, in order
  // Per event kind, the generation whose handler is running up the stack, if any.
  uint64_t raising[kSocketEventKinds] = {kNotRaising, kNotRaising, kNotRaising, kNotRaising,
                                         kNotRaising};
  uint64_t drops = 0;         // counts DropHeld, so a raise in progress can tell
  size_t outbound_index = 0;  // the place among the loop's outbound connections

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

inline SocketImpl& SocketBackend(const Socket& socket) { return SocketAccess::Backend(socket); }

}  // namespace zorvanetic::platform
