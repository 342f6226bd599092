/*
 * Reads what a service manager leaves in the environment and reports the service's state back to
 * it. TakeListeningDescriptors turns LISTEN_PID and LISTEN_FDS into descriptor numbers;
 * ServiceNotifier turns NOTIFY_SOCKET into an address once, and Notify sends to it. The variables
 * are removed as they are read, so a second use finds nothing, and both belong early in the
 * process, before other threads touch the environment.
 */
#include "service_manager.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/command_line.h"

namespace zorvanetic::serve_tool {

namespace {

constexpr int kFirstListeningDescriptor = 3;

std::optional<long long> Variable(const char* name, long long low, long long high) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  return tools::ParseWholeNumber(text, low, high);
}

}  // namespace

std::vector<int> TakeListeningDescriptors() {
  const std::optional<long long> pid = Variable("LISTEN_PID", 1, INT32_MAX);
  const std::optional<long long> count = Variable("LISTEN_FDS", 0, 4096);
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  std::vector<int> descriptors;
  // Descriptors meant for another process (our parent's, say) are not ours to take.
  if (!pid || !count || *pid != ::getpid()) return descriptors;
  // LISTEN_FDS=2 gives descriptors 3 and 4; a count of 0 gives an empty list.
  for (int fd = kFirstListeningDescriptor; fd < kFirstListeningDescriptor + *count; ++fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    descriptors.push_back(fd);
  }
  return descriptors;
}

ServiceNotifier::ServiceNotifier() {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (name == nullptr) return;
  // Copied first, since the text getenv points to may not outlast the unsetenv.
  const std::string path = name;
  ::unsetenv("NOTIFY_SOCKET");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte where the text has "@".
  if (path.size() < 2 || path.size() >= sizeof address.sun_path ||
      (path[0] != '/' && path[0] != '@')) {
    return;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  if (path[0] == '@') address.sun_path[0] = '\0';
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // The length counts only the bytes of the name: in an abstract name, zeros after it would belong
  // to it, so "@ab" goes out as three bytes, a zero and "ab".
  address_.assign(reinterpret_cast<const char*>(&address),
                  offsetof(sockaddr_un, sun_path) + path.size());
}

ServiceNotifier::~ServiceNotifier() {
  if (fd_ >= 0) ::close(fd_);
}

bool ServiceNotifier::Notify(std::string_view state) const {
  // Having nobody to tell counts as success, so false is left to mean a failed send.
  if (fd_ < 0) return true;
  ssize_t sent;
  do {
    sent = ::sendto(fd_, state.data(), state.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(address_.data()),
                    static_cast<socklen_t>(address_.size()));
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(state.size());
}

}  // namespace zorvanetic::serve_tool
