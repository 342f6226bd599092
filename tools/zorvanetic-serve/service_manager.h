#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorvanetic::serve_tool {

// The listening descriptors a service manager handed over (LISTEN_FDS descriptors from
// 3 on, meant for this process when LISTEN_PID is its own), each made close-on-exec;
// none when there are none. LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES are removed from
// the environment, so no program started later takes them as its own.
std::vector<int> TakeListeningDescriptors();

// Tells the service manager how the service is doing, in its plain datagram protocol
// over the socket NOTIFY_SOCKET names (a path, or an abstract name after "@").
// Without NOTIFY_SOCKET it does nothing. NOTIFY_SOCKET is removed from the environment.
class ServiceNotifier {
 public:
  ServiceNotifier();
  ~ServiceNotifier();
  ServiceNotifier(const ServiceNotifier&) = delete;
  ServiceNotifier& operator=(const ServiceNotifier&) = delete;

  // Sends `state`, lines of KEY=VALUE ("READY=1\nSTATUS=listening on port 80").
  // False when the message could not be sent; the service goes on all the same.
  bool Notify(std::string_view state) const;
  bool Active() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string address_;  // sockaddr_un as sent, its length the address's
};

}  // namespace zorvanetic::serve_tool
