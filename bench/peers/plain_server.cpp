// A plain epoll server doing the benchmark's exchange with no library at all: read
// the request up to its end line, write the fixed answer, close once the client has.
// One thread, one read buffer, a few bytes per connection.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "peer_common.h"

namespace {

using zorvanetic::bench_peers::EndLine;

struct Connection {
  EndLine end_line;
  uint32_t sent = 0;  // bytes of the answer written
  bool answering = false;
};

// A socket bound to `port` on every interface (IPv6 with IPv4-mapped peers); with
// `shared`, other sockets that ask for it may bind the same port (SO_REUSEPORT).
int Bind(int port, bool shared, int* bound) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int zero = 0;
  int one = 1;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (shared) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("bind");
    std::exit(1);
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *bound = ntohs(address.sin6_port);
  return fd;
}

int Listen(int port, bool shared, int* bound) {
  const int fd = Bind(port, shared, bound);
  if (::listen(fd, SOMAXCONN) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  return fd;
}

void PrintPort(int port) {
  std::printf("listening on port %d\n", port);
  std::fflush(stdout);
}

[[noreturn]] void Serve(int listener, const std::string& answer) {
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);

  std::vector<Connection> connections;  // by descriptor
  std::vector<char> buffer(64 * 1024);
  epoll_event events[256];
  auto finish = [&](int fd) { ::close(fd); };  // close also leaves the epoll set
  auto write_answer = [&](int fd, Connection& c) {
    while (c.sent < answer.size()) {
      ssize_t n = ::send(fd, answer.data() + c.sent, answer.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<uint32_t>(n);
      } else if (errno == EAGAIN) {
        epoll_event out{};
        out.events = EPOLLOUT;
        out.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &out);
        return;
      } else {
        return finish(fd);
      }
    }
  };

  for (;;) {
    const int ready = ::epoll_wait(epoll, events, 256, -1);
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        for (;;) {
          const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (accepted < 0) break;
          if (connections.size() <= static_cast<size_t>(accepted)) {
            connections.resize(accepted + 1);
          }
          connections[accepted] = Connection{};
          epoll_event in{};
          in.events = EPOLLIN;
          in.data.fd = accepted;
          ::epoll_ctl(epoll, EPOLL_CTL_ADD, accepted, &in);
        }
        continue;
      }
      Connection& c = connections[fd];
      if (events[i].events & EPOLLOUT) {
        write_answer(fd, c);
        if (c.sent == answer.size()) {
          epoll_event in{};
          in.events = EPOLLIN;
          in.data.fd = fd;
          ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &in);
        }
        continue;
      }
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        if (n < 0 && errno == EAGAIN) continue;
        finish(fd);
        continue;
      }
      if (!c.answering && c.end_line.Feed(std::string_view(buffer.data(), n))) {
        c.answering = true;
        write_answer(fd, c);
      }
    }
  }
}

}  // namespace

// With --processes N, N worker processes each listen on the port with SO_REUSEPORT
// (the kernel spreads the connections over them) and the parent waits; a worker
// ends with its parent.
int main(int argc, char** argv) {
  const auto options = zorvanetic::bench_peers::ParsePeerOptions(argc, argv);
  const std::string answer = zorvanetic::bench_peers::ReadFileOrExit(options.request_file);
  if (options.processes == 1) {
    int port = 0;
    const int listener = Listen(options.port, false, &port);
    PrintPort(port);
    Serve(listener, answer);
  }
  int port = 0;
  const int reserved = Bind(options.port, true, &port);  // the port the workers share
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) std::exit(1);
  const pid_t parent = ::getpid();
  for (int i = 0; i < options.processes; ++i) {
    if (::fork() != 0) continue;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    ::close(reserved);
    const int listener = Listen(port, true, &port);
    const char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    Serve(listener, answer);
  }
  char byte;
  for (int i = 0; i < options.processes; ++i) {
    if (::read(ready[0], &byte, 1) != 1) std::exit(1);
  }
  ::close(reserved);
  PrintPort(port);
  for (;;) ::pause();
}
