#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvanetic::testing {

using namespace std::chrono_literals;

// A plain blocking TCP connection (POSIX sockets), independent of the library, for
// tests that check the exact bytes on the wire. Every wait is bounded.
class RawConnection {
 public:
  RawConnection() = default;
  explicit RawConnection(int fd) : fd_(fd) {}
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&& other) noexcept;

  // Connects to host:port ("127.0.0.1", "::1"); false on failure.
  bool Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout = 5000ms);
  // The same from the local address `source` ("127.0.0.2", say), port chosen by the system.
  bool ConnectFrom(const std::string& source, const std::string& host, uint16_t port,
                   std::chrono::milliseconds timeout = 5000ms);
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool Send(std::string_view bytes);
  // Whatever arrives within `timeout` (may be empty).
  std::string ReceiveSome(std::chrono::milliseconds timeout = 5000ms);
  // Reads until `marker` has arrived (returns everything read, marker included)
  // or the peer closed or the time ran out (returns what was read).
  std::string ReceiveUntil(std::string_view marker, std::chrono::milliseconds timeout = 5000ms);
  // Reads until the peer closes (or time runs out).
  std::string ReceiveAll(std::chrono::milliseconds timeout = 5000ms);
  // True when the peer closed its side within `timeout`.
  bool WaitPeerClosed(std::chrono::milliseconds timeout = 5000ms);

  void ShutdownWrite();
  void Close();
  // Closes with a reset (RST) instead of an orderly close.
  void Reset();

  uint16_t LocalPort() const;
  std::string LocalAddress() const;

 private:
  int fd_ = -1;
  std::string pending_;  // bytes read past a marker
};

// A plain listening socket on a loopback address, port chosen by the system.
class RawListener {
 public:
  explicit RawListener(const std::string& address = "127.0.0.1");
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  uint16_t port() const { return port_; }
  // The next connection, or a closed RawConnection when none came within `timeout`.
  RawConnection Accept(std::chrono::milliseconds timeout = 5000ms);
  void Close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released).
uint16_t UnusedPort();

// A plain listener on 127.0.0.1 whose accept queue is full: the next connect's SYN is
// dropped, so that connect stays in progress until the queue has room and the SYN is
// sent again (about a second later).
class FullQueueListener {
 public:
  FullQueueListener();
  ~FullQueueListener();
  FullQueueListener(const FullQueueListener&) = delete;
  FullQueueListener& operator=(const FullQueueListener&) = delete;

  // False when the system took every connection (no queue to fill).
  bool full() const { return full_; }
  uint16_t port() const { return port_; }
  // Takes the connections that filled the queue, so that it has room again.
  void Drain();
  // The next connection after those, or a closed RawConnection after `timeout`.
  RawConnection Accept(std::chrono::milliseconds timeout = 5000ms);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  bool full_ = false;
  std::vector<int> queued_;
};

}  // namespace zorvanetic::testing
