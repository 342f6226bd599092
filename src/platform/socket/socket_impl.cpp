/*
 * Routes the poller's readiness reports to the socket's current step and tears connections down.
 * OnReady picks accept, connect, handshake, write or read from the state and flags. Fail and
 * EndConnection close first, then set kError and emit, so handlers run on a socket that may
 * connect again.
 */
#include "platform/socket/socket_impl.h"

#include <sys/socket.h>

#include <utility>

#include "platform/socket/socket_errors.h"
#include "platform/socket/socket_loop.h"

namespace zorvanetic::platform {

Socket::Impl::Impl(EventLoop& l) : loop(l) {}

Socket::Impl::~Impl() {
  // The poller and the loop's outbound list were given a bare `this`, so both entries must go
  // before the memory does.
  if (token != 0) LoopBackend(loop).Poller().Forget(token);
  if (Has(SocketFlag::kOutbound)) SocketLoop::Of(loop).RemoveOutbound(this);
}

bool Socket::Impl::WatchDescriptor(uint32_t events) {
  token = LoopBackend(loop).Poller().Watch(descriptor.Get(), events, this);
  flags.Set(SocketFlag::kWatchOut, (events & EPOLLOUT) != 0);
  return token != 0;
}

// A listener takes connections; a connection finishes its connect, writes what waits
// for room and reads. Each report is kept until it is used: it is not repeated.
void Socket::Impl::OnReady(uint32_t events) {
  auto keep_alive = shared_from_this();
  const uint64_t gen = generation;
  constexpr uint32_t kEnded = EPOLLERR | EPOLLHUP;
  if (state == SocketState::kListening) {
    if ((events & (EPOLLIN | kEnded)) == 0) return;
    flags.Set(SocketFlag::kAcceptable);
    if (!Has(SocketFlag::kAcceptPosted)) AcceptWaiting(gen);
    return;
  }
  if (Has(SocketFlag::kConnectPending)) {
    if ((events & (EPOLLOUT | kEnded)) == 0) return;
    OnConnectOutcome(gen, events);
    // After a failed attempt these events belong to a descriptor already replaced or given up, so
    // they must not touch the next one. On success the same report goes on: its EPOLLOUT also
    // sends text that SendOnConnect left blocked.
    if (!Alive(gen) || Has(SocketFlag::kConnectPending) || state != SocketState::kConnected) {
      return;
    }
  }
  if (Has(SocketFlag::kTlsHandshaking)) return DriveHandshake(gen);
  if ((events & (EPOLLIN | EPOLLRDHUP | kEnded)) != 0) {
    flags.Set(SocketFlag::kReadable);
    if ((events & (EPOLLRDHUP | kEnded)) != 0) flags.Set(SocketFlag::kHungUp);
  }
  if (Has(SocketFlag::kWriteBlocked) && (events & (EPOLLOUT | kEnded)) != 0) {
    // Ended before the write, so that a write that blocks again can begin it anew without tripping
    // the assertion.
    flags.End(SocketFlag::kWriteBlocked);
    WriteQueued(gen);
    if (!Alive(gen)) return;
  }
  if (Has(SocketFlag::kReading) && Has(SocketFlag::kReadable) && !Has(SocketFlag::kReadPosted)) {
    ReadReported(gen);
  }
}

void Socket::Impl::RequireClosed() const {
  if (state != SocketState::kClosed && state != SocketState::kError) {
    throw Error(ErrorCode::kWrongSocketState);
  }
}

void Socket::Impl::StartAfresh() {
  CloseNative();
  DropHeld();
  received.clear();
  bytes_waiting = 0;
  std::string discarded;
  codec.Flush(discarded);
}

void Socket::Impl::CloseNative() {
  // Completions queued under the old number now fail Alive: one carrying 4 is dropped once this
  // makes it 5.
  ++generation;
  if (lookup) std::exchange(lookup, nullptr)->Cancel();
  // Forgotten while the descriptor is still open, because the system may reuse its number as soon
  // as it is closed.
  if (token != 0) LoopBackend(loop).Poller().Forget(std::exchange(token, 0));
  if (tls) std::exchange(tls, nullptr)->Shutdown();
  descriptor.Close();
  if (listener) listener->retry.cancel();
  connect_to.reset();
  known_local_port = 0;
  local_endpoint.reset();
  // Must come before Reset, which erases the flag tested here.
  if (Has(SocketFlag::kOutbound)) SocketLoop::Of(loop).RemoveOutbound(this);
  flags.Reset();
  send_queue.clear();
  send_offset = 0;
}

const asio::ip::tcp::endpoint* Socket::Impl::LocalEndpoint() {
  if (!local_endpoint && descriptor.Valid()) {
    asio::ip::tcp::endpoint endpoint;
    socklen_t length = static_cast<socklen_t>(endpoint.capacity());
    if (::getsockname(descriptor.Get(), endpoint.data(), &length) == 0) {
      endpoint.resize(length);
      local_endpoint = std::make_unique<asio::ip::tcp::endpoint>(endpoint);
    }
  }
  // Null without an open descriptor or when getsockname fails; a failure is not cached, so the
  // next call asks again.
  return local_endpoint.get();
}

// The connection's own flags go with it; whether it was one this socket made stays
// for the events that report its end.
void Socket::Impl::CloseKeepingOrigin() {
  const bool outbound = Has(SocketFlag::kOutbound);
  CloseNative();
  // HeldPastLimit reads this flag, so the error and close events are not held for nesting depth.
  flags.Set(SocketFlag::kOutbound, outbound);
}

void Socket::Impl::Fail(const std::error_code& error) {
  CloseKeepingOrigin();
  state = SocketState::kError;
  Emit({SocketEvent::kError, generation, 0, error});
}

// A connection the peer closed (State 8) had its close event raised then.
void Socket::Impl::EndConnection(const std::error_code& error) {
  // Read before the state is overwritten below.
  const bool close_raised = state == SocketState::kClosing;
  CloseKeepingOrigin();
  state = SocketState::kError;
  uint64_t gen = generation;
  auto keep_alive = shared_from_this();
  Emit({SocketEvent::kError, gen, 0, error});
  // The error handler may have destroyed the Socket or started a new connection, which must not
  // receive the old one's close event.
  if (!Alive(gen) || close_raised) return;
  Emit({SocketEvent::kClose, gen});
}

}  // namespace zorvanetic::platform
