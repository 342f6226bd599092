#include <asio/error.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <chrono>

#include "platform/socket_errors.h"
#include "platform/socket_impl.h"

namespace zorvanetic::platform {

namespace {

// How long a listener rests when the process has no descriptor left for a new
// connection; the waiting clients stay in the kernel's queue meanwhile.
constexpr auto kDescriptorRetry = std::chrono::milliseconds(100);

bool OutOfDescriptors(const std::error_code& error) {
  return error == asio::error::no_descriptors || error.value() == ENFILE ||
         error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

// Failures of one accepted connection that say nothing about the listener. Linux
// hands pending network errors of the new connection back from accept itself (and
// EPERM when a firewall rule refuses it); the listener then simply takes the next one.
bool ConnectionLevelFailure(const std::error_code& error) {
  switch (error.value()) {
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
    case EPERM:
      return error.category() == asio::error::get_system_category();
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
    acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), error);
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
  if (state != SocketState::kClosed && state != SocketState::kError) {
    throw Error(ErrorCode::kWrongSocketState);
  }
  CloseNative();
  DropHeld();
  std::error_code error = OpenListener(acceptor, static_cast<uint16_t>(local_port), reuse_port);
  if (error) {
    state = SocketState::kClosed;
    throw SocketError(error);
  }
  state = SocketState::kListening;
  StartAccept(generation);
}

void Socket::Impl::StartAccept(uint64_t gen) {
  if (accept_paused || accepting || resting || held_connection || accept_held) return;
  accepting = true;
  acceptor.async_accept([self = shared_from_this(), gen](const std::error_code& error,
                                                         asio::ip::tcp::socket accepted) {
    self->OnAccept(gen, error, std::move(accepted));
  });
}

void Socket::Impl::OnAccept(uint64_t gen, const std::error_code& error,
                            asio::ip::tcp::socket accepted) {
  if (!Alive(gen)) return;
  accepting = false;
  if (error == asio::error::operation_aborted) return StartAccept(gen);
  if (OutOfDescriptors(error)) {
    accept_retry.expires_after(kDescriptorRetry);
    resting = true;
    accept_retry.async_wait([self = shared_from_this(), gen](const std::error_code& waited) {
      if (waited || !self->Alive(gen)) return;
      self->resting = false;
      self->StartAccept(gen);
    });
    return;
  }
  if (ConnectionLevelFailure(error)) return StartAccept(gen);
  if (error) return Fail(error);
  KeepFromChildren(accepted.native_handle());  // also while it waits for Accept or a resume
  if (accept_paused) {
    held_connection.emplace(std::move(accepted));
    return;
  }
  Deliver(gen, std::move(accepted));
}

// Parks the connection under a new request id and raises ConnectionRequest; a
// connection that no handler accepted is closed when the event returns. While the
// event is held no further connection is taken: clients wait in the kernel's queue.
void Socket::Impl::Deliver(uint64_t gen, asio::ip::tcp::socket accepted) {
  int32_t request_id = loop.impl().ParkConnection(std::move(accepted));
  PendingEvent request{SocketEvent::kConnectionRequest, gen, request_id};
  if (MustHold(request)) {
    accept_held = true;
    return Emit(request);
  }
  StartAccept(gen);
  Emit(request);
}

void Socket::Impl::SetAcceptPaused(bool paused) {
  AssertLoop();
  if (paused == accept_paused) return;
  accept_paused = paused;
  if (state != SocketState::kListening) return;
  if (paused) {
    if (accepting) acceptor.cancel();
    return;
  }
  // Resume from the loop, not from inside the caller: a held connection is
  // announced as a new step of the loop.
  asio::post(loop.impl().io, [self = shared_from_this(), gen = generation] {
    if (!self->Alive(gen) || self->accept_paused) return;
    if (self->held_connection) {
      asio::ip::tcp::socket held = std::move(*self->held_connection);
      self->held_connection.reset();
      self->Deliver(gen, std::move(held));
      return;
    }
    self->StartAccept(gen);
  });
}

void Socket::Impl::Accept(int32_t request_id) {
  AssertLoop();
  if (state != SocketState::kClosed && state != SocketState::kError) {
    throw Error(ErrorCode::kWrongSocketState);
  }
  std::optional<asio::ip::tcp::socket> parked = loop.impl().TakeParked(request_id);
  if (!parked) throw Error(ErrorCode::kWrongSocketState);
  CloseNative();
  DropHeld();
  received.clear();
  bytes_waiting = 0;
  std::string discarded;
  codec.Flush(discarded);
  BeginConnection(std::move(*parked));
  if (peer_port != 0) remote_port = peer_port;
}

}  // namespace zorvanetic::platform
