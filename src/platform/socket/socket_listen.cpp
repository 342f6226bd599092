#include <sys/socket.h>

#include <algorithm>
#include <asio/error.hpp>
#include <asio/ip/v6_only.hpp>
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

// Binds `acceptor` to every interface on `port`: IPv6 with IPv4-mapped peers when
// the system has IPv6, plain IPv4 otherwise. With `reuse_port`, listeners of this
// user that all ask for it share the port, and the kernel spreads connections over them.
std::error_code OpenListener(asio::ip::tcp::acceptor& acceptor, uint16_t port, bool reuse_port) {
  asio::error_code error;
  acceptor.open(asio::ip::tcp::v6(), error);
  if (!error) acceptor.set_option(asio::ip::v6_only(false), error);
  asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v6(), port);
  if (error) {
    asio::error_code ignored;
    acceptor.close(ignored);
    error.clear();
    acceptor.open(asio::ip::tcp::v4(), error);
    endpoint = asio::ip::tcp::endpoint(asio::ip::tcp::v4(), port);
  }
  if (!error) KeepFromChildren(acceptor.native_handle());
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error && reuse_port) {
    acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true),
                        error);
  }
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    asio::error_code ignored;
    acceptor.close(ignored);
  }
  return error;
}

}  // namespace

void Socket::Impl::Listen() {
  AssertLoop();
  if (local_port < 0 || local_port > 65535) throw Error(ErrorCode::kInvalidPort);
  RequireClosed();
  CloseNative();
  DropHeld();
  if (!listener) listener = std::make_unique<Listener>(LoopBackend(loop).io);
  std::error_code error =
      OpenListener(listener->acceptor, static_cast<uint16_t>(local_port), reuse_port);
  asio::ip::tcp::endpoint bound;
  if (!error) bound = listener->acceptor.local_endpoint(error);
  if (error) {
    asio::error_code ignored;
    listener->acceptor.close(ignored);
    state = SocketState::kClosed;
    throw SocketError(error);
  }
  listener->protocol = bound.protocol();
  listener->port = bound.port();
  state = SocketState::kListening;
  StartAccept(generation);
}

void Socket::Impl::StartAccept(uint64_t gen) {
  if (accept_paused || accepting || resting || accept_held) return;
  accepting = true;
  listener->acceptor.async_wait(asio::socket_base::wait_read,
                                [self = shared_from_this(), gen](const std::error_code& error) {
                                  self->OnAcceptable(gen, error);
                                });
}

void Socket::Impl::OnAcceptable(uint64_t gen, const std::error_code& error) {
  if (!Alive(gen)) return;
  accepting = false;
  if (error == asio::error::operation_aborted) return StartAccept(gen);
  if (error) return Fail(error);
  AcceptWaiting(gen);
}

// accept4 makes each descriptor non-blocking and close-on-exec and tells the peer's
// address at once, so a connection costs no further system call before its first read.
void Socket::Impl::AcceptWaiting(uint64_t gen) {
  auto keep_alive = shared_from_this();
  for (int taken = 0; taken < kAcceptBurst; ++taken) {
    // A handler of the last connection may have paused, closed or held this listener,
    // or started the next wait itself.
    if (!Alive(gen) || accept_paused || accept_held || accepting || resting) return;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int descriptor =
        ::accept4(listener->acceptor.native_handle(), reinterpret_cast<sockaddr*>(&address),
                  &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return StartAccept(gen);
      if (OutOfDescriptors(error)) return RestForDescriptors(gen);
      if (ConnectionLevelFailure(error)) continue;
      return Fail(std::error_code(error, asio::error::get_system_category()));
    }
    asio::ip::tcp::endpoint peer_address;
    std::memcpy(peer_address.data(), &address, std::min<size_t>(length, sizeof address));
    asio::ip::tcp::socket accepted(LoopBackend(loop).io);
    if (AdoptDescriptor(accepted, listener->protocol, descriptor)) continue;
    Deliver(gen, std::move(accepted), peer_address);
  }
  // More may be waiting: go on from the loop, after what else is ready.
  asio::post(LoopBackend(loop).io, [self = shared_from_this(), gen] {
    if (self->Alive(gen)) self->AcceptWaiting(gen);
  });
}

void Socket::Impl::RestForDescriptors(uint64_t gen) {
  resting = true;
  listener->retry.expires_after(kDescriptorRetry);
  listener->retry.async_wait([self = shared_from_this(), gen](const std::error_code& waited) {
    if (waited || !self->Alive(gen)) return;
    self->resting = false;
    self->StartAccept(gen);
  });
}

// Parks the connection under a new request id and raises ConnectionRequest; a
// connection that no handler accepted is closed when the event returns. While the
// event is held no further connection is taken: clients wait in the kernel's queue.
void Socket::Impl::Deliver(uint64_t gen, asio::ip::tcp::socket accepted,
                           const asio::ip::tcp::endpoint& peer_address) {
  int32_t request_id = parked.Park({std::move(accepted), peer_address, listener->port});
  PendingEvent request{SocketEvent::kConnectionRequest, gen, request_id};
  if (MustHold(request)) accept_held = true;
  Emit(request);
}

void Socket::Impl::SetAcceptPaused(bool paused) {
  AssertLoop();
  if (paused == accept_paused) return;
  accept_paused = paused;
  if (state != SocketState::kListening) return;
  if (paused) {
    if (accepting) listener->acceptor.cancel();
    return;
  }
  // Resume from the loop, not from inside the caller: the next connection is
  // announced as a new step of the loop.
  asio::post(LoopBackend(loop).io, [self = shared_from_this(), gen = generation] {
    if (!self->Alive(gen) || self->accept_paused) return;
    self->StartAccept(gen);
  });
}

void Socket::Impl::Accept(int32_t request_id) {
  AssertLoop();
  RequireClosed();
  std::optional<ParkedConnection> taken = ParkedConnections::Take(request_id, loop);
  if (!taken) throw Error(ErrorCode::kWrongSocketState);
  StartAfresh();
  BeginConnection(std::move(taken->socket), taken->peer, taken->local_port);
  remote_port = peer.port();
}

}  // namespace zorvanetic::platform
