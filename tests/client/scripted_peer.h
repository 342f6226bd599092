#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "support/raw_socket.h"
#include "support/worked_messages.h"

namespace zorvanetic::testing {

// A raw-socket server on a std::thread: accepts one connection and runs `script` on
// it, while the test drives the control on its own thread. Results go through the
// variables the script captures; read them after Join().
class ScriptedPeer {
 public:
  using Script = std::function<void(RawConnection&)>;

  explicit ScriptedPeer(Script script, const std::string& address = "127.0.0.1")
      : listener_(address) {
    thread_ = std::thread([this, script = std::move(script)] {
      RawConnection connection = listener_.Accept(10000ms);
      accepted_ = connection.IsOpen();
      if (accepted_) script(connection);
    });
  }
  ~ScriptedPeer() { Join(); }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  uint16_t port() const { return listener_.port(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool accepted() const { return accepted_; }

 private:
  RawListener listener_;
  std::atomic<bool> accepted_{false};
  std::thread thread_;
};

// Waits (bounded) until the test thread sets `flag`.
inline void AwaitFlag(const std::atomic<bool>& flag) {
  for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(10ms);
}

inline constexpr std::string_view kEnd = "EOMflag:Yes\r\n";

}  // namespace zorvanetic::testing
