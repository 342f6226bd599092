#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvanetic::testing {

// A name server on 127.0.0.1, on a thread of its own, for lookups that must never
// leave the machine. Each name it knows is answered with its addresses, never
// answered at all, or refused; any other name does not exist. Names are compared
// without regard to case. Set up the names before pointing a resolver at it.
class FakeDnsServer {
 public:
  FakeDnsServer();
  ~FakeDnsServer();
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  void AddAddress(const std::string& name, const std::string& address);  // IPv4 or IPv6
  void AddSilent(const std::string& name);
  void AddRefused(const std::string& name);

  uint16_t port() const { return port_; }
  // The server as a name-server list entry: "127.0.0.1:PORT".
  std::string Address() const;
  // Queries received so far, and the names they asked for (lower case, in order).
  int Queries() const { return queries_.load(); }
  std::vector<std::string> Names() const;

 private:
  enum class Reply { kAddresses, kSilent, kRefused };
  struct Entry {
    Reply reply = Reply::kAddresses;
    std::vector<std::string> addresses;
  };

  void Serve();
  // The answer to one query; empty when none is to be sent.
  std::string Answer(const std::string& query);

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::vector<std::string> names_;
  std::thread thread_;
};

// Points the library's lookups at `servers` for its lifetime, then restores the setting.
class ScopedNameServers {
 public:
  explicit ScopedNameServers(const std::string& servers);
  ~ScopedNameServers();
  ScopedNameServers(const ScopedNameServers&) = delete;
  ScopedNameServers& operator=(const ScopedNameServers&) = delete;

 private:
  std::string previous_;
};

}  // namespace zorvanetic::testing
