/*
 * Opens non-blocking stream sockets and closes owned descriptors; the stored value becomes -1, so
 * closing again does nothing.
 */
#include "platform/socket/native_socket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace zorvanetic::platform {

void UniqueDescriptor::Close() {
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

int OpenNativeSocket(int family) {
  return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

}  // namespace zorvanetic::platform
