/*
 * Supplies the socket and process plumbing for the benchmarks: addresses, bulk idle connections,
 * the descriptor limit, memory readings and complete sends. OpenIdleConnections starts nonblocking
 * connects in batches, polls each batch until its sockets settle, and hands the connected
 * descriptors to the caller, who must close them. The remaining functions share no state and need
 * no order of calls.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

namespace zorvanetic::bench {

sockaddr_in Loopback(uint16_t port, uint8_t last_byte) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl((127u << 24) | last_byte);
  return address;
}

// Connects in batches, each from its own loopback source address range.
int32_t OpenIdleConnections(uint16_t port, int32_t count, std::vector<int>& fds) {
  constexpr int32_t kBatch = 500;
  int32_t opened = 0;
  for (int32_t start = 0; start < count; start += kBatch) {
    std::vector<pollfd> pending;
    for (int32_t i = start; i < std::min(count, start + kBatch); ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      // Ends this batch only; sockets already pending are still completed below.
      if (fd < 0) break;
      int one = 1;
      ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
      sockaddr_in source = Loopback(0, static_cast<uint8_t>(2 + i / kPerSourceAddress));
      sockaddr_in target = Loopback(port);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
          (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 &&
           errno != EINPROGRESS)) {
        ::close(fd);
        continue;
      }
      pending.push_back({fd, POLLOUT, 0});
    }
    // At most 100 polls of 100 ms, so a batch waits about 10 seconds.
    for (int round = 0; round < 100 && !pending.empty(); ++round) {
      ::poll(pending.data(), pending.size(), 100);
      std::erase_if(pending, [&](const pollfd& p) {
        if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) return false;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        // Writable only means the connect has finished; SO_ERROR tells success (0) from failure.
        if (error == 0) {
          fds.push_back(p.fd);
          ++opened;
        } else {
          ::close(p.fd);
        }
        return true;
      });
    }
    for (const pollfd& p : pending) ::close(p.fd);
  }
  return opened;
}

rlim_t RaiseDescriptorLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // Raising the soft limit to the hard one needs no privilege; reading it back returns what is
  // really in force.
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

size_t ResidentBytes(pid_t pid) {
  std::ifstream statm(pid == 0 ? std::string("/proc/self/statm")
                               : "/proc/" + std::to_string(pid) + "/statm");
  size_t total = 0;
  size_t resident = 0;
  statm >> total >> resident;
  // statm counts pages: 2560 resident pages of 4096 bytes give 10 MiB. An unreadable file gives 0.
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace zorvanetic::bench
