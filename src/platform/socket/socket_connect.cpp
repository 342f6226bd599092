#include <sys/socket.h>

#include <asio/error.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <string>

#include "platform/socket/local_address.h"
#include "platform/socket/native_socket.h"
#include "platform/socket/socket_errors.h"
#include "platform/socket/socket_impl.h"

namespace zorvanetic::platform {

void Socket::Impl::Connect() {
  AssertLoop();
  if (remote_port < 0 || remote_port > 65535) throw Error(ErrorCode::kInvalidPort);
  RequireClosed();
  StartAfresh();
  state = SocketState::kResolvingHost;
  uint64_t gen = generation;
  auto self = shared_from_this();
  if (remote_host.empty()) {
    // The resolver would take an empty name for this machine; no host was given.
    asio::post(LoopBackend(loop).io, [self, gen] { self->OnResolved(gen, {}); });
    return;
  }
  // A numeric address needs no resolver.
  asio::error_code not_numeric;
  asio::ip::address address = asio::ip::make_address(remote_host, not_numeric);
  if (!not_numeric) {
    asio::post(LoopBackend(loop).io, [self, gen, address, port = remote_port] {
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
  ConnectNext(gen, std::make_shared<std::vector<asio::ip::tcp::endpoint>>(std::move(endpoints)), 0,
              asio::error::connection_refused);
}

// Tries the resolved addresses in order until one accepts the connection.
void Socket::Impl::ConnectNext(uint64_t gen,
                               std::shared_ptr<std::vector<asio::ip::tcp::endpoint>> endpoints,
                               size_t next, std::error_code last_error) {
  if (next >= endpoints->size()) return Fail(last_error);
  asio::error_code error;
  socket.close(error);
  const asio::ip::tcp::endpoint& endpoint = (*endpoints)[next];
  const int descriptor = OpenNativeSocket(endpoint.protocol().family());
  if (descriptor < 0) {
    return ConnectNext(gen, std::move(endpoints), next + 1,
                       std::error_code(errno, asio::error::get_system_category()));
  }
  if (std::error_code adopted = AdoptDescriptor(socket, endpoint.protocol(), descriptor)) {
    return ConnectNext(gen, std::move(endpoints), next + 1, adopted);
  }
  state = SocketState::kConnecting;
  // connect() itself, then a wait until the socket is writable and SO_ERROR for the
  // outcome: one system call fewer than Asio's connect, which polls the socket first.
  // The outcome always arrives as a completion, never inside this call.
  std::error_code started;
  if (::connect(socket.native_handle(), endpoint.data(), endpoint.size()) != 0 &&
      errno != EINPROGRESS) {
    started = std::error_code(errno, asio::error::get_system_category());
  }
  auto connected = [self = shared_from_this(), gen, endpoints,
                    next](std::error_code result) mutable {
    if (!self->Alive(gen)) return;
    if (!result) {
      int pending = 0;
      socklen_t length = sizeof pending;
      if (::getsockopt(self->socket.native_handle(), SOL_SOCKET, SO_ERROR, &pending, &length) !=
          0) {
        pending = errno;
      }
      if (pending != 0) result = std::error_code(pending, asio::error::get_system_category());
    }
    if (result) return self->ConnectNext(gen, std::move(endpoints), next + 1, result);
    self->BeginConnection(std::move(self->socket), (*endpoints)[next], 0);
  };
  if (started) {
    asio::post(LoopBackend(loop).io, [connected, started]() mutable { connected(started); });
    return;
  }
  socket.async_wait(asio::socket_base::wait_write,
                    [connected](const std::error_code& waited) mutable { connected(waited); });
}

// The descriptor is already non-blocking and close-on-exec: made so by this layer.
void Socket::Impl::BeginConnection(asio::ip::tcp::socket connected,
                                   const asio::ip::tcp::endpoint& peer_address,
                                   uint16_t local_port) {
  socket = std::move(connected);
  no_delay = false;
  sent_any = false;
  peer = peer_address;
  peer_known = true;
  known_local_port = local_port;
  close_raised = false;
  state = SocketState::kConnected;
  StartRead(generation);
}

}  // namespace zorvanetic::platform
