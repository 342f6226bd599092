/*
 * Sets up a TLS-ending HAProxy with two plain servers behind it for tests to call. Start joins the
 * certificate and key into one file, starts the servers, passes their ports and the other settings
 * through the process environment, and then launches HAProxy. It returns once the stats socket
 * reports both servers up or the wait has run out. Callers read the port after Start, and the
 * destructor stops HAProxy and removes the socket file.
 */
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/readme_certificates.h"
#include "e2e/serve_process.h"
#include "support/process.h"
#include "support/raw_socket.h"

namespace zorvanetic::testing {

// HAProxy running the shipped deploy/haproxy/haproxy-tls.cfg on a free loopback port with the
// README's server certificate, in front of two plain zorvanetic-serve processes that answer
// "s1" and "s2".
class HaproxyTlsFront {
 public:
  static constexpr const char* kHaproxy = "/usr/sbin/haproxy";

  // Starts it all; false (with a failure added) when it could not.
  bool Start(const ReadmeCertificates& certificates) {
    // HAProxy takes the certificate and its key from one file, as the README says.
    {
      // The enclosing block closes the stream, which flushes the file to disk before HAProxy reads
      // it.
      std::ofstream pem(certificates.path("server.pem"));
      for (const char* part : {"server.crt", "server.key"}) {
        std::ifstream in(certificates.path(part));
        pem << in.rdbuf();
      }
    }
    // The servers come up before HAProxy because the ports they listen on are written into its
    // environment below.
    for (int i = 0; i < 2; ++i) {
      servers_.push_back(std::make_unique<ServeProcess>(
          std::vector<std::string>{"--message", std::string("s").append(std::to_string(i + 1))}));
    }
    stats_ = ::testing::TempDir() + "haproxy-tls-" + std::to_string(::getpid()) + ".sock";
    port_ = UnusedPort();
    ::setenv("ZORVANETIC_BIND", ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
    ::setenv("ZORVANETIC_TLS_CERT", certificates.path("server.pem").c_str(), 1);
    ::setenv("ZORVANETIC_STATS", stats_.c_str(), 1);
    ::setenv("ZORVANETIC_CHECK_INTERVAL", "200ms", 1);
    for (int i = 0; i < 2; ++i) {
      ::setenv(("ZORVANETIC_SERVER" + std::to_string(i + 1)).c_str(),
               ("127.0.0.1:" + servers_[i]->port_text()).c_str(), 1);
    }
    haproxy_ = std::make_unique<BackgroundProcess>(
        kHaproxy,
        std::vector<std::string>{"-db", "-f", ZV_SOURCE_DIR "/deploy/haproxy/haproxy-tls.cfg"});
    // Until HAProxy has made its stats socket, ServerStatus gives an empty map and both lookups
    // yield "", so polling goes on.
    const bool up = PollUntil([this] {
      auto status = ServerStatus();
      return status["s1"] == "UP" && status["s2"] == "UP";
    });
    // A fatal ASSERT cannot be used in a function that returns bool, so the failure is recorded
    // here and the caller acts on the result.
    EXPECT_TRUE(up) << "HAProxy did not see both servers up";
    return up;
  }

  // Also works when Start was never called or stopped early: the pointer is then null or the path
  // empty.
  ~HaproxyTlsFront() {
    if (haproxy_) haproxy_->Stop(SIGTERM);
    if (!stats_.empty()) ::unlink(stats_.c_str());
  }

  // 0 until Start has picked a port.
  uint16_t port() const { return port_; }
  std::string port_text() const { return std::to_string(port_); }

  // The status of each server in HAProxy's "show stat" on its stats socket.
  std::map<std::string, std::string> ServerStatus() const {
    std::map<std::string, std::string> status;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds, so the zeroed last byte still ends the
    // path.
    stats_.copy(address.sun_path, sizeof address.sun_path - 1);
    std::string text;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, "show stat\n", 10) == 10) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    }
    ::close(fd);
    std::istringstream lines(text);
    std::string line;
    size_t status_column = 0;
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
      // The header row names the columns, so the status is found by name rather than by a fixed
      // position.
      if (line.rfind("# ", 0) == 0) {
        for (size_t i = 0; i < fields.size(); ++i)
          status_column = fields[i] == "status" ? i : status_column;
        continue;
      }
      // Rows of other proxies and the blank last line are passed over.
      if (fields.size() > status_column && fields[0] == "zorvanetic_servers") {
        status[fields[1]] = fields[status_column];
      }
    }
    return status;
  }

 private:
  // Members are destroyed in reverse order, so the HAProxy handle goes before the servers behind
  // it.
  std::vector<std::unique_ptr<ServeProcess>> servers_;
  std::unique_ptr<BackgroundProcess> haproxy_;
  std::string stats_;
  uint16_t port_ = 0;
};

}  // namespace zorvanetic::testing
