#include "platform/socket/socket_impl.h"

#include <fcntl.h>

#include <utility>

#include "platform/socket/socket_errors.h"

namespace zorvanetic::platform {

// FD_CLOEXEC is the only descriptor flag, so one call sets it.
void KeepFromChildren(int native_handle) { ::fcntl(native_handle, F_SETFD, FD_CLOEXEC); }

Socket::Impl::Impl(EventLoop& l) : loop(l), socket(LoopBackend(l).io), parked(l) {}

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
  ++generation;
  asio::error_code ignored;
  if (lookup) std::exchange(lookup, nullptr)->Cancel();
  socket.close(ignored);
  if (listener) {
    listener->retry.cancel();
    listener->acceptor.close(ignored);
  }
  peer_known = false;
  known_local_port = 0;
  local_endpoint.reset();
  accepting = false;
  resting = false;
  writing = false;
  send_queue.clear();
  send_offset = 0;
}

const asio::ip::tcp::endpoint* Socket::Impl::LocalEndpoint() {
  if (!local_endpoint && socket.is_open()) {
    asio::error_code error;
    asio::ip::tcp::endpoint endpoint = socket.local_endpoint(error);
    if (!error) local_endpoint = endpoint;
  }
  return local_endpoint ? &*local_endpoint : nullptr;
}

void Socket::Impl::Fail(const std::error_code& error) {
  CloseNative();
  state = SocketState::kError;
  Emit({SocketEvent::kError, generation, 0, error});
}

void Socket::Impl::EndConnection(const std::error_code& error) {
  CloseNative();
  state = SocketState::kError;
  uint64_t gen = generation;
  auto keep_alive = shared_from_this();
  Emit({SocketEvent::kError, gen, 0, error});
  if (!Alive(gen) || close_raised) return;
  close_raised = true;
  Emit({SocketEvent::kClose, gen});
}

}  // namespace zorvanetic::platform
