#include "platform/socket/native_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <asio/detail/socket_ops.hpp>

namespace zorvanetic::platform {

namespace {

// Reaches the state flags Asio keeps for a socket it was handed.
class AdoptedSocket : public asio::ip::tcp::socket {
 public:
  using asio::ip::tcp::socket::socket;

  void MarkOwnDescriptor() {
    namespace ops = asio::detail::socket_ops;
    auto& state = impl_.get_implementation().state_;
    state = static_cast<ops::state_type>((state & ~ops::possible_dup) | ops::internal_non_blocking);
  }
};

}  // namespace

int OpenNativeSocket(int family) {
  return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

std::error_code AdoptDescriptor(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol,
                                int descriptor) {
  AdoptedSocket adopted(socket.get_executor());
  asio::error_code error;
  adopted.assign(protocol, descriptor, error);
  if (error) {
    ::close(descriptor);
    return error;
  }
  adopted.MarkOwnDescriptor();
  socket = std::move(adopted);
  return {};
}

}  // namespace zorvanetic::platform
