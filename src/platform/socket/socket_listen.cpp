#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/socket/native_socket.h"
#include "platform/socket/socket_errors.h"
#include "platform/socket/socket_impl.h"

namespace zorvanetic::platform {

namespace {

// How long a listener rests when the process has no descriptor left for a new
// connection; the waiting clients stay in the kernel's queue meanwhile.
constexpr auto kDescriptorRetry = std::chrono::milliseconds(100);

// Both take accept4's errno: the paths that run while descriptors have run out
// touch no error object.
bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Failures of one accepted connection that say nothing about the listener. Linux
// hands pending network errors of the new connection back from accept itself (and
// EPERM when a firewall rule refuses it); the listener then simply takes the next one.
bool ConnectionLevelFailure(int error) {
  switch (error) {
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EPROTO:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
    case EPERM:
      return true;
    default:
      return false;
  }
}

std::error_code LastError() { return std::error_code(errno, asio::error::get_system_category()); }

// A listening descriptor on `port` of every interface: IPv6 with IPv4-mapped peers
// when the system has IPv6, plain IPv4 otherwise. With `reuse_port`, listeners of
// this user that all ask for it share the port, and the kernel spreads connections
// over them. `*bound` gets the address the system gave.
std::error_code OpenListener(uint16_t port, bool reuse_port, UniqueDescriptor* listening,
                             asio::ip::tcp::endpoint* bound) {
  asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v6(), port);
  UniqueDescriptor descriptor(OpenNativeSocket(AF_INET6));
  const int off = 0;
  const int on = 1;
  if (!descriptor.Valid() ||
      ::setsockopt(descriptor.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
    endpoint = asio::ip::tcp::endpoint(asio::ip::tcp::v4(), port);
    descriptor = UniqueDescriptor(OpenNativeSocket(AF_INET));
    if (!descriptor.Valid()) return LastError();
  }
  if (::setsockopt(descriptor.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      (reuse_port &&
       ::setsockopt(descriptor.Get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) ||
      ::bind(descriptor.Get(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0 ||
      ::listen(descriptor.Get(), SOMAXCONN) != 0) {
    return LastError();
  }
  socklen_t length = static_cast<socklen_t>(bound->capacity());
  if (::getsockname(descriptor.Get(), bound->data(), &length) != 0) return LastError();
  bound->resize(length);
  *listening = std::move(descriptor);
  return {};
}

}  // namespace

void Socket::Impl::Listen() {
  AssertLoop();
  if (local_port < 0 || local_port > 65535) throw Error(ErrorCode::kInvalidPort);
  RequireClosed();
  CloseNative();
  DropHeld();
  if (!listener) listener = std::make_unique<Listener>(loop);
  asio::ip::tcp::endpoint bound;
  std::error_code error = OpenListener(static_cast<uint16_t>(local_port),
                                       Has(SocketFlag::kReusePort), &descriptor, &bound);
  if (!error && !WatchDescriptor(EPOLLIN)) error = LastError();
  if (error) {
    CloseNative();
    state = SocketState::kClosed;
    throw SocketError(error);
  }
  listener->protocol = bound.protocol();
  listener->port = bound.port();
  state = SocketState::kListening;
  // Connections already waiting are reported by the poller once watched.
}

void Socket::Impl::StartAccept(uint64_t gen) {
  if (Has(SocketFlag::kAcceptPaused) || Has(SocketFlag::kResting) || Has(SocketFlag::kAcceptHeld) ||
      !Has(SocketFlag::kAcceptable) || Has(SocketFlag::kAcceptPosted)) {
    return;
  }
  flags.Begin(SocketFlag::kAcceptPosted);
  LoopBackend(loop).RunLater([self = shared_from_this(), gen] {
    if (!self->Alive(gen)) return;  // closed meanwhile: the flag went with the listener
    self->flags.End(SocketFlag::kAcceptPosted);
    self->AcceptWaiting(gen);
  });
}

// accept4 makes each descriptor non-blocking and close-on-exec and tells the peer's
// address at once, so a connection costs no further system call before its first read.
void Socket::Impl::AcceptWaiting(uint64_t gen) {
  auto keep_alive = shared_from_this();
  for (int taken = 0; taken < kAcceptBurst; ++taken) {
    // A handler of the last connection may have paused, closed or held this listener.
    if (!Alive(gen) || Has(SocketFlag::kAcceptPaused) || Has(SocketFlag::kAcceptHeld) ||
        Has(SocketFlag::kResting) || !Has(SocketFlag::kAcceptable)) {
      return;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int accepted = ::accept4(descriptor.Get(), reinterpret_cast<sockaddr*>(&address), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        flags.Clear(SocketFlag::kAcceptable);  // the next connection is reported
        return;
      }
      if (OutOfDescriptors(error)) return RestForDescriptors(gen);
      if (ConnectionLevelFailure(error)) continue;
      return Fail(std::error_code(error, asio::error::get_system_category()));
    }
    asio::ip::tcp::endpoint peer_address;
    std::memcpy(peer_address.data(), &address, std::min<size_t>(length, sizeof address));
    Deliver(gen, UniqueDescriptor(accepted), peer_address);
  }
  // More may be waiting: go on from the loop, after what else is ready.
  StartAccept(gen);
}

void Socket::Impl::RestForDescriptors(uint64_t gen) {
  flags.Begin(SocketFlag::kResting);
  listener->retry.expires_after(kDescriptorRetry);
  listener->retry.async_wait([self = shared_from_this(), gen](const std::error_code& waited) {
    if (waited || !self->Alive(gen)) return;
    self->flags.End(SocketFlag::kResting);
    self->StartAccept(gen);
  });
}

// Parks the connection under a new request id and raises ConnectionRequest; a
// connection that no handler accepted is closed when the event returns. While the
// event is held no further connection is taken: clients wait in the kernel's queue.
void Socket::Impl::Deliver(uint64_t gen, UniqueDescriptor accepted,
                           const asio::ip::tcp::endpoint& peer_address) {
  int32_t request_id =
      listener->parked.Park({std::move(accepted), peer_address, listener->port,
                             tls_context && tls_context->IsServer() ? tls_context : nullptr});
  PendingEvent request{SocketEvent::kConnectionRequest, gen, request_id};
  if (MustHold(request)) flags.Begin(SocketFlag::kAcceptHeld);
  Emit(request);
}

void Socket::Impl::SetAcceptPaused(bool paused) {
  AssertLoop();
  if (paused == Has(SocketFlag::kAcceptPaused)) return;
  flags.Set(SocketFlag::kAcceptPaused, paused);
  if (paused || state != SocketState::kListening) return;
  // Resume from the loop, not from inside the caller: the next connection is
  // announced as a new step of the loop.
  StartAccept(generation);
}

void Socket::Impl::Accept(int32_t request_id) {
  AssertLoop();
  RequireClosed();
  std::optional<ParkedConnection> taken = ParkedConnections::Take(request_id, loop);
  if (!taken) throw Error(ErrorCode::kWrongSocketState);
  StartAfresh();
  descriptor = std::move(taken->descriptor);
  if (!WatchDescriptor(EPOLLIN | EPOLLRDHUP)) {
    const std::error_code error = LastError();
    CloseNative();
    throw SocketError(error);
  }
  BeginConnection(taken->peer, taken->local_port, taken->tls);
  remote_port = peer.port();
}

}  // namespace zorvanetic::platform
