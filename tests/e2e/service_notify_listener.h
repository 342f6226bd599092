#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace zorvanetic::testing {

// The service manager's end of the notification protocol, made by the test: a datagram
// socket of its own (a path in the test's temporary folder, or an abstract name) from
// which the messages a service sends are read.
class NotifyListener {
 public:
  explicit NotifyListener(bool abstract_name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const std::string unique =
        "zv-notify-" + std::to_string(::getpid()) + "-" + std::to_string(++Sequence());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (abstract_name) {
      name_ = "@" + unique;
      std::memcpy(address.sun_path + 1, unique.data(), unique.size());
    } else {
      name_ = ::testing::TempDir() + unique;
      ::unlink(name_.c_str());
      std::memcpy(address.sun_path, name_.data(), name_.size());
    }
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    abstract_ = abstract_name;
  }
  ~NotifyListener() {
    ::close(fd_);
    if (!abstract_) ::unlink(name_.c_str());
  }
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  // What NOTIFY_SOCKET is set to.
  const std::string& Name() const { return name_; }

  // The next message, or "" when none came within `timeout`.
  std::string Receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return "";
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

 private:
  static int& Sequence() {
    static int sequence = 0;
    return sequence;
  }

  int fd_ = -1;
  std::string name_;
  bool abstract_ = false;
};

// A loopback port that was free a moment ago, for a listener another program makes.
inline uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace zorvanetic::testing
