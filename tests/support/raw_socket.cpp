/*
 * Opens, reads and closes TCP sockets directly through POSIX calls, so that a test sees the exact
 * bytes and the exact way a connection ends. Reads on a connection first wait with poll up to a
 * deadline and only then call recv, which keeps a blocking socket from hanging the test. Bytes
 * read beyond what a caller asked for stay in pending_, and the receive functions hand those out
 * before new ones. The listeners bind to port 0 and ask the system which port it chose. A
 * descriptor of -1 stands for closed throughout.
 */
#include "support/raw_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace zorvanetic::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll. A passed deadline gives 0, because poll takes a negative time-out as
// "wait for ever".
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for `events` until the deadline; a signal that interrupts the wait does not end it.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    // The remaining time is worked out anew on each round, so repeated signals can't stretch the
    // wait beyond the deadline.
    int r = ::poll(&p, 1, RemainingMs(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WaitReadable(int fd, Clock::time_point deadline) { return WaitFor(fd, POLLIN, deadline); }

// Fills `out` from a numeric IPv4 or IPv6 address, with no name lookup: "localhost" gives false.
// The family it stores is what callers pass on to socket(), and `len` is the size that bind and
// connect expect for that family.
bool ParseAddress(const std::string& host, uint16_t port, sockaddr_storage* out, socklen_t* len) {
  std::memset(out, 0, sizeof *out);
  auto* v4 = reinterpret_cast<sockaddr_in*>(out);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    *len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    *len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

}  // namespace

RawConnection::~RawConnection() { Close(); }

RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

bool RawConnection::Connect(const std::string& host, uint16_t port,
                            std::chrono::milliseconds timeout) {
  return ConnectFrom("", host, port, timeout);
}

// Non-blocking only while connecting, so that `timeout` can bound the connect; the socket is made
// blocking again before success is returned. Any failure leaves the connection closed.
bool RawConnection::ConnectFrom(const std::string& source, const std::string& host, uint16_t port,
                                std::chrono::milliseconds timeout) {
  Close();
  sockaddr_storage address;
  socklen_t length;
  if (!ParseAddress(host, port, &address, &length)) return false;
  fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  if (!source.empty()) {
    sockaddr_storage local;
    socklen_t local_length;
    // Port 0 leaves the choice of the local port to the system. A source of the other address
    // family than `host` makes bind fail.
    if (!ParseAddress(source, 0, &local, &local_length) ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), local_length) != 0) {
      Close();
      return false;
    }
  }
  int r = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), length);
  if (r != 0 && errno == EINPROGRESS) {
    // On a time-out r keeps the -1 from connect, so the code below closes the socket and returns
    // false.
    if (WaitFor(fd_, POLLOUT, Clock::now() + timeout)) {
      // A socket turns writable when the connect has failed too; SO_ERROR tells the two outcomes
      // apart.
      int error = 0;
      socklen_t error_length = sizeof error;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &error_length);
      r = error == 0 ? 0 : -1;
    }
  }
  if (r != 0) {
    Close();
    return false;
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a write to a closed peer into an error return instead of a SIGPIPE that would end the test
    // program.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string RawConnection::ReceiveSome(std::chrono::milliseconds timeout) {
  // Bytes left over from an earlier call are returned at once, without touching the socket.
  if (!pending_.empty()) return std::exchange(pending_, std::string());
  std::string out;
  if (fd_ < 0 || !WaitReadable(fd_, Clock::now() + timeout)) return out;
  char buffer[65536];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  // End of stream and errors leave `out` empty, just as a time-out does; the caller can't tell
  // them apart here.
  if (n > 0) out.assign(buffer, static_cast<size_t>(n));
  return out;
}

std::string RawConnection::ReceiveUntil(std::string_view marker,
                                        std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::string out = std::exchange(pending_, std::string());
  char buffer[65536];
  // The search covers everything read so far, so a marker split over two reads is still found, and
  // one already in pending_ needs no read at all.
  while (out.find(marker) == std::string::npos) {
    if (fd_ < 0 || !WaitReadable(fd_, deadline)) return out;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
  // With marker "\n" and "ab\ncd" read, end is 2 + 1 = 3: "ab\n" is returned and "cd" waits in
  // pending_ for the next receive.
  size_t end = out.find(marker) + marker.size();
  pending_ = out.substr(end);
  out.resize(end);
  return out;
}

std::string RawConnection::ReceiveAll(std::chrono::milliseconds timeout) {
  // One deadline covers the whole call; data that trickles in doesn't extend it.
  auto deadline = Clock::now() + timeout;
  std::string out = std::exchange(pending_, std::string());
  char buffer[65536];
  while (fd_ >= 0 && WaitReadable(fd_, deadline)) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// The end of the stream comes only after the data sent before it, so that data is read here and
// kept in pending_ for a later receive. A reset counts as closed as well.
bool RawConnection::WaitPeerClosed(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  char buffer[65536];
  while (fd_ >= 0 && WaitReadable(fd_, deadline)) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
    pending_.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

void RawConnection::ShutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void RawConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the descriptor as gone, so a second Close, or the destructor after it, doesn't close a
  // number that the system may have given to another file.
  fd_ = -1;
}

void RawConnection::Reset() {
  if (fd_ < 0) return;
  // Lingering switched on with a time of zero makes close drop unsent data and send RST.
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  Close();
}

uint16_t RawConnection::LocalPort() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

std::string RawConnection::LocalAddress() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
  }
  return text;
}

RawListener::RawListener(const std::string& address) {
  sockaddr_storage storage;
  socklen_t length;
  // Throws on a bad address or a failed listen, so a constructed listener has a usable port().
  if (!ParseAddress(address, 0, &storage, &length)) throw std::runtime_error("bad address");
  fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd_, 128) != 0) {
    throw std::runtime_error(std::string("listen failed: ") + std::strerror(errno));
  }
  // getsockname overwrites `storage` with the bound address, which now holds the real port in
  // place of 0.
  length = sizeof storage;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length);
  port_ = storage.ss_family == AF_INET6
              ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
              : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

RawListener::~RawListener() { Close(); }

RawConnection RawListener::Accept(std::chrono::milliseconds timeout) {
  if (fd_ < 0 || !WaitReadable(fd_, Clock::now() + timeout)) return RawConnection();
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  // A failed accept passes -1 on, which makes a closed connection.
  return RawConnection(fd);
}

void RawListener::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint16_t UnusedPort() {
  RawListener probe;
  // The port number is copied out before `probe` is destroyed, and that destruction releases the
  // port.
  return probe.port();
}

// How many connections a backlog of 1 admits is up to the system, so the queue is filled by trial
// rather than by count. If setting up the listener fails, port_ stays 0 and full_ false.
FullQueueListener::FullQueueListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  // Connections are made until one stays in progress; that one is given up.
  for (int i = 0; i < 16; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 || errno == EINPROGRESS) {
      pollfd writable{fd, POLLOUT, 0};
      // A connect that is not through after 300 ms on loopback is taken as a sign that the queue
      // is full. One that is through goes into queued_ and stays open, since it must keep its
      // place in the queue. If all 16 get through, full_ stays false.
      if (::poll(&writable, 1, 300) == 1) {
        queued_.push_back(fd);
        continue;
      }
    }
    ::close(fd);
    full_ = true;
    return;
  }
}

FullQueueListener::~FullQueueListener() {
  for (int fd : queued_) ::close(fd);
  if (fd_ >= 0) ::close(fd_);
}

void FullQueueListener::Drain() {
  // One accept for each connection made by the constructor, so that the next Accept returns a
  // later one. The client ends in queued_ stay open until the destructor.
  for (size_t i = 0; i < queued_.size(); ++i) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
}

RawConnection FullQueueListener::Accept(std::chrono::milliseconds timeout) {
  pollfd readable{fd_, POLLIN, 0};
  if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return RawConnection();
  return RawConnection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace zorvanetic::testing
