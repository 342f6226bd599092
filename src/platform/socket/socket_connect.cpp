#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <string>

#include "platform/socket/connection_poller.h"
#include "platform/socket/local_address.h"
#include "platform/socket/native_socket.h"
#include "platform/socket/send_on_connect.h"
#include "platform/socket/socket_errors.h"
#include "platform/socket/socket_impl.h"

namespace zorvanetic::platform {

void Socket::Impl::Connect() {
  AssertLoop();
  if (remote_port < 0 || remote_port > 65535) throw Error(ErrorCode::kInvalidPort);
  RequireClosed();
  StartAfresh();
  MarkOutbound();
  state = SocketState::kResolvingHost;
  uint64_t gen = generation;
  auto self = shared_from_this();
  if (remote_host.empty()) {
    // The resolver would take an empty name for this machine; no host was given.
    LoopBackend(loop).RunLater([self, gen] { self->OnResolved(gen, {}); });
    return;
  }
  // A numeric address needs no resolver.
  asio::error_code not_numeric;
  asio::ip::address address = asio::ip::make_address(remote_host, not_numeric);
  if (!not_numeric) {
    LoopBackend(loop).RunLater([self, gen, address, port = remote_port] {
      self->OnResolved(gen, {asio::ip::tcp::endpoint(address, static_cast<uint16_t>(port))});
    });
    return;
  }
  std::weak_ptr<Impl> weak = self;  // the lookup is ours: no cycle through its callback
  lookup = HostLookup::Start(loop, remote_host, static_cast<uint16_t>(remote_port),
                             [weak, gen](std::vector<asio::ip::tcp::endpoint> endpoints) {
                               if (auto impl = weak.lock())
                                 impl->OnResolved(gen, std::move(endpoints));
                             });
}

void Socket::Impl::OnResolved(uint64_t gen, std::vector<asio::ip::tcp::endpoint> endpoints) {
  if (!Alive(gen)) return;
  lookup.reset();
  if (endpoints.empty()) return Fail(asio::error::host_not_found);
  state = SocketState::kHostResolved;
  connect_to = std::make_unique<std::vector<asio::ip::tcp::endpoint>>(std::move(endpoints));
  connect_next = 0;
  ConnectNext(gen, asio::error::connection_refused);
}

// Tries the resolved addresses in order until one accepts the connection: connect()
// itself, then the system's report that the socket became writable (a failure is
// reported as an error on it). The outcome always arrives from the loop, never
// inside this call.
void Socket::Impl::ConnectNext(uint64_t gen, std::error_code last_error) {
  if (!connect_to || connect_next >= connect_to->size()) return Fail(last_error);
  if (token != 0) LoopBackend(loop).Poller().Forget(std::exchange(token, 0));
  descriptor.Close();
  const asio::ip::tcp::endpoint& endpoint = (*connect_to)[connect_next];
  descriptor = UniqueDescriptor(OpenNativeSocket(endpoint.protocol().family()));
  std::error_code started;
  if (!descriptor.Valid()) {
    started = std::error_code(errno, asio::error::get_system_category());
  } else if (::connect(descriptor.Get(), endpoint.data(), endpoint.size()) != 0 &&
             errno != EINPROGRESS) {
    started = std::error_code(errno, asio::error::get_system_category());
  } else {
    // Added to the loop's set only if the loop must block before the connection
    // ends: a call that waits for its answer waits on the descriptor alone.
    token = LoopBackend(loop).Poller().WatchLater(descriptor.Get(), EPOLLIN | EPOLLRDHUP | EPOLLOUT,
                                                  this);
    flags.Set(SocketFlag::kWatchOut);
  }
  state = SocketState::kConnecting;
  if (!started) {
    flags.Begin(SocketFlag::kConnectPending);
    return;
  }
  ++connect_next;
  LoopBackend(loop).RunLater([self = shared_from_this(), gen, started] {
    if (self->Alive(gen)) self->ConnectNext(gen, started);
  });
}

// Writable without an error: connected, with no system call to ask. Otherwise the
// pending error says why, and the next address is tried.
void Socket::Impl::OnConnectOutcome(uint64_t gen, uint32_t events) {
  flags.End(SocketFlag::kConnectPending);
  flags.Clear(SocketFlag::kSentOnConnect);
  if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(descriptor.Get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
      pending = errno;
    }
    if (pending == 0 && (events & EPOLLERR) != 0) pending = ECONNREFUSED;
    if (pending != 0) {
      DropSentOnConnect();
      ++connect_next;
      return ConnectNext(gen, std::error_code(pending, asio::error::get_system_category()));
    }
  }
  const asio::ip::tcp::endpoint peer_address = (*connect_to)[connect_next];
  connect_to.reset();
  const bool tls_client = tls_context && !tls_context->IsServer();
  BeginConnection(peer_address, 0, tls_client ? tls_context : nullptr);
}

// The descriptor is already non-blocking, close-on-exec and watched: made so by this layer.
void Socket::Impl::BeginConnection(const asio::ip::tcp::endpoint& peer_address, uint16_t local_port,
                                   const std::shared_ptr<TlsContext>& tls_with) {
  peer = peer_address;
  flags.Set(SocketFlag::kPeerKnown);
  known_local_port = local_port;
  if (tls_with) return StartTls(tls_with);
  state = SocketState::kConnected;
  StartRead(generation);
}

// What the connection waits for that it has not been told yet, while a wait on the
// stack names its socket.
uint32_t Socket::Impl::PollEvents() const {
  if (owner == nullptr) return 0;
  if (!LoopBackend(loop).Names(owner)) return 0;
  uint32_t events = 0;
  if (Has(SocketFlag::kConnectPending) || Has(SocketFlag::kWriteBlocked)) events |= POLLOUT;
  if (Has(SocketFlag::kReading) && !Has(SocketFlag::kReadable)) events |= POLLIN | POLLRDHUP;
  return events;
}

bool Socket::Impl::CanSendOnConnect() const {
  // A TLS connection's first bytes are its handshake's.
  return state == SocketState::kConnecting && Has(SocketFlag::kConnectPending) &&
         !Has(SocketFlag::kSentAny) && descriptor.Valid() && !tls_context;
}

// Taken, even in part: connected. Nothing taken: still connecting, and EPOLLOUT,
// watched since the connect began, ends the connect and then writes (OnReady).
// An error is the connect's own: the text is dropped at once and the outcome is
// completed from the loop, never inside this call. The system told the error to
// this write only (it is no longer pending on the socket), so the report that
// follows is not asked about it.
void Socket::Impl::SendOnConnect(std::string_view text) {
  AssertLoop();
  if (!CanSendOnConnect()) throw Error(ErrorCode::kWrongSocketState);
  QueueText(text);
  flags.Set(SocketFlag::kWriting);
  const ssize_t written = WriteSome();
  const uint64_t gen = generation;
  if (written >= 0) {
    flags.End(SocketFlag::kConnectPending);
    const asio::ip::tcp::endpoint peer_address = (*connect_to)[connect_next];
    connect_to.reset();
    BeginConnection(peer_address, 0, nullptr);
    LoopBackend(loop).RunLater(
        [self = shared_from_this(), gen, bytes = static_cast<size_t>(written)] {
          self->OnWrite(gen, std::error_code(), bytes);
        });
    return;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    flags.Begin(SocketFlag::kWriteBlocked);
    flags.Set(SocketFlag::kSentOnConnect);
    return;
  }
  const std::error_code error(errno, asio::error::get_system_category());
  flags.End(SocketFlag::kConnectPending);
  DropSentOnConnect();
  const size_t attempt = connect_next;
  LoopBackend(loop).RunLater([self = shared_from_this(), gen, attempt, error] {
    if (!self->Alive(gen) || self->state != SocketState::kConnecting ||
        self->connect_next != attempt || self->Has(SocketFlag::kConnectPending)) {
      return;
    }
    // A report of the failed descriptor may have come meanwhile.
    self->flags.Clear(SocketFlag::kReadable);
    self->flags.Clear(SocketFlag::kHungUp);
    ++self->connect_next;
    self->ConnectNext(gen, error);
  });
}

void Socket::Impl::DropSentOnConnect() {
  if (!Has(SocketFlag::kSentAny)) return;
  send_queue.clear();
  send_offset = 0;
  flags.Clear(SocketFlag::kSentOnConnect);
  flags.Clear(SocketFlag::kWriting);
  flags.Clear(SocketFlag::kWriteBlocked);
  flags.Clear(SocketFlag::kSentAny);
  flags.Clear(SocketFlag::kNoDelay);
}

bool CanSendOnConnect(const Socket& socket) { return SocketBackend(socket).CanSendOnConnect(); }

void SendOnConnect(Socket& socket, std::string_view text) {
  SocketBackend(socket).SendOnConnect(text);
}

bool SentOnConnectWaiting(const Socket& socket) {
  return SocketBackend(socket).Has(SocketFlag::kSentOnConnect);
}

}  // namespace zorvanetic::platform
