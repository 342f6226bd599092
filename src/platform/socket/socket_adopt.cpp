#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <asio/error.hpp>
#include <cerrno>

#include "platform/socket/native_socket.h"
#include "platform/socket/socket_errors.h"
#include "platform/socket/socket_impl.h"

namespace zorvanetic::platform {

namespace {

std::error_code SystemError(int error) {
  return std::error_code(error, asio::error::get_system_category());
}

// A TCP socket of IPv4 or IPv6 that listens already; `*bound` gets its address.
std::error_code CheckListening(int fd, asio::ip::tcp::endpoint* bound) {
  int type = 0;
  int listening = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) return SystemError(errno);
  size = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0) {
    return SystemError(errno);
  }
  socklen_t length = static_cast<socklen_t>(bound->capacity());
  if (::getsockname(fd, bound->data(), &length) != 0) return SystemError(errno);
  const int family = bound->data()->sa_family;
  if (type != SOCK_STREAM || !listening || (family != AF_INET && family != AF_INET6)) {
    return SystemError(EINVAL);
  }
  bound->resize(length);
  // The loop never blocks on it, and no program this one starts inherits it.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    return SystemError(errno);
  }
  return {};
}

}  // namespace

// Listening on a descriptor bound and put to listen by someone else (a service
// manager, a parent process): from here on it is the socket's own, as if Listen had
// made it.
void Socket::Impl::AdoptListener(int fd) {
  AssertLoop();
  UniqueDescriptor adopted(fd);
  if (fd < 0) throw SocketError(SystemError(EBADF));
  RequireClosed();
  CloseNative();
  DropHeld();
  asio::ip::tcp::endpoint bound;
  std::error_code error = CheckListening(fd, &bound);
  if (error) throw SocketError(error);
  if (!listener) listener = std::make_unique<Listener>(loop);
  descriptor = std::move(adopted);
  if (!WatchDescriptor(EPOLLIN)) {
    error = SystemError(errno);
    CloseNative();
    state = SocketState::kClosed;
    throw SocketError(error);
  }
  listener->protocol = bound.protocol();
  listener->port = bound.port();
  state = SocketState::kListening;
}

void Socket::AdoptListener(int descriptor) { impl_->AdoptListener(descriptor); }

}  // namespace zorvanetic::platform
