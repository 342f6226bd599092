#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "support/raw_socket.h"

namespace zorvanetic::testing {

// A raw-socket server that serves `expected` connections one after the other on a
// thread of its own, each with `serve` (given the connection's number from 0).
class ScriptedServer {
 public:
  ScriptedServer(int expected, std::function<void(RawConnection&, int)> serve)
      : thread_([this, expected, serve] {
          for (int i = 0; i < expected; ++i) {
            RawConnection connection = listener_.Accept(10s);
            if (!connection.IsOpen()) return;
            ++accepted_;
            serve(connection, i);
          }
        }) {}
  ScriptedServer(int expected, std::function<void(RawConnection&)> serve)
      : ScriptedServer(expected, [serve](RawConnection& c, int) { serve(c); }) {}
  ~ScriptedServer() { Join(); }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return listener_.port(); }
  int accepted() const { return accepted_; }

 private:
  RawListener listener_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace zorvanetic::testing
