#include "workers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace zorvanetic::serve_tool {

namespace {

// A socket of `family` bound (not listening) to `address` with SO_REUSEPORT; the
// descriptor, or -1 with errno set. `*bound` gets the port the system gave.
template <typename Address>
int BindShared(int family, Address address, int32_t* bound) {
  const int one = 1;
  const int zero = 0;
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  if constexpr (std::is_same_v<Address, sockaddr_in6>) {
    *bound = ntohs(address.sin6_port);
  } else {
    *bound = ntohs(address.sin_port);
  }
  return fd;
}

// Reserves `port` on every interface, so that the workers can bind it too and a port
// the system chose is the same for all of them: IPv6 with IPv4-mapped peers, or
// plain IPv4 on a system without IPv6.
int ReservePort(int32_t port, int32_t* bound) {
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(static_cast<uint16_t>(port));
  const int fd = BindShared(AF_INET6, v6, bound);
  if (fd >= 0 || errno != EAFNOSUPPORT) return fd;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(static_cast<uint16_t>(port));
  return BindShared(AF_INET, v4, bound);
}

// Stops every worker still running and waits for all of them.
void StopWorkers(std::vector<pid_t>& workers) {
  for (pid_t pid : workers) ::kill(pid, SIGTERM);
  for (pid_t pid : workers) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  workers.clear();
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was killed by ") + ::strsignal(WTERMSIG(status));
  return "stopped";
}

// Runs one worker in the child process: it serves on `port` and writes one byte on
// the ready pipe once it listens. Never returns.
[[noreturn]] void RunChild(const WorkerMain& worker, int32_t port, pid_t parent, int reserved,
                           const int ready[2]) {
  // A worker outlives no parent: it is told to stop when the parent goes.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(1);
  if (reserved >= 0) ::close(reserved);
  ::close(ready[0]);
  sigset_t child_signals;
  sigemptyset(&child_signals);
  sigaddset(&child_signals, SIGCHLD);
  ::sigprocmask(SIG_UNBLOCK, &child_signals, nullptr);
  const int ready_fd = ready[1];
  const int status = worker(port, [ready_fd] {
    const char byte = 'r';
    if (::write(ready_fd, &byte, 1) != 1) return;
    ::close(ready_fd);
  });
  std::fflush(nullptr);
  ::_exit(status);
}

// Forks `count` workers; false (none left running) when a fork fails.
bool StartWorkers(int32_t count, const WorkerMain& worker, int32_t port, int reserved,
                  const int ready[2], std::vector<pid_t>& workers) {
  const pid_t parent = ::getpid();
  for (int32_t i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) {
      std::perror("zorvanetic-serve: fork");
      StopWorkers(workers);
      return false;
    }
    if (pid == 0) RunChild(worker, port, parent, reserved, ready);
    workers.push_back(pid);
  }
  return true;
}

// How many workers listen: each that does sends one byte, one that fails closes its
// end unsent.
int32_t CountListening(int ready_fd) {
  int32_t listening = 0;
  char byte;
  ssize_t n;
  while ((n = ::read(ready_fd, &byte, 1)) == 1 || (n < 0 && errno == EINTR)) listening += n == 1;
  return listening;
}

// The port a listening socket is bound to; 0 when it cannot be told.
int32_t BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  return 0;
}

// Waits for SIGINT or SIGTERM (status 0) or a worker that ends (status 1), then stops
// the workers.
int Supervise(const sigset_t& signals, std::vector<pid_t>& workers,
              const std::function<void()>& stopping) {
  for (;;) {
    int signal_number = 0;
    if (::sigwait(&signals, &signal_number) != 0) continue;
    if (signal_number != SIGCHLD) {
      stopping();
      StopWorkers(workers);
      return 0;
    }
    int status = 0;
    if (const pid_t gone = ::waitpid(-1, &status, WNOHANG); gone > 0) {
      std::erase(workers, gone);
      std::fprintf(stderr, "zorvanetic-serve: worker %d %s; stopping the others\n",
                   static_cast<int>(gone), Describe(status).c_str());
      StopWorkers(workers);
      return 1;
    }
  }
}

}  // namespace

int RunWorkers(const ServeOptions& options, const WorkerMain& worker,
               const std::function<void(int32_t port)>& listening,
               const std::function<void()>& stopping) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);

  int32_t port = 0;
  // Handed-over sockets listen already and are inherited by every worker; only a port
  // of our own is reserved here.
  const bool handed_over = !options.listening_descriptors.empty();
  const int reserved = handed_over ? -1 : ReservePort(options.port, &port);
  if (handed_over) port = BoundPort(options.listening_descriptors[0]);
  if (!handed_over && reserved < 0) {
    std::fprintf(stderr, "zorvanetic-serve: cannot listen on port %d: %s\n", options.port,
                 std::strerror(errno));
    return 1;
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    std::perror("zorvanetic-serve: pipe");
    return 1;
  }
  std::vector<pid_t> workers;
  if (!StartWorkers(options.processes, worker, port, reserved, ready, workers)) return 1;
  ::close(ready[1]);
  const int32_t listening_count = CountListening(ready[0]);
  ::close(ready[0]);
  if (reserved >= 0) ::close(reserved);
  if (listening_count < options.processes) {
    StopWorkers(workers);
    return 1;
  }
  listening(port);
  return Supervise(signals, workers, stopping);
}

}  // namespace zorvanetic::serve_tool
