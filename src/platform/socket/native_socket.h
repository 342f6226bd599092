#pragma once

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <system_error>

namespace zorvanetic::platform {

// A new descriptor of this layer's own: non-blocking and close-on-exec from the
// start (socket or accept4 with SOCK_NONBLOCK | SOCK_CLOEXEC), so neither takes a
// system call of its own. -1 with errno set on failure.
int OpenNativeSocket(int family);

// Hands a descriptor made by OpenNativeSocket or accept4 over to `socket`, telling
// Asio what it cannot see: the descriptor is non-blocking already (no ioctl on the
// first operation), and it is no duplicate of another one, so closing it needs no
// epoll_ctl(DEL) first (the close takes it out of the epoll set). On failure the
// descriptor is closed.
std::error_code AdoptDescriptor(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol,
                                int descriptor);

}  // namespace zorvanetic::platform
