#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/message_box_recorder.h"
#include "support/raw_socket.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/socket/socket.h"
#include "zorvanetic/platform/timer.h"

namespace zorvanetic::testing {

using namespace std::chrono_literals;
using platform::EventLoop;
using platform::Socket;
using platform::SocketState;
using platform::Timer;
using platform::WireEncoding;

// Drives the loop until `condition` holds or `limit` of real time has passed.
inline bool WaitFor(EventLoop& loop, const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = 5000ms) {
  Timer guard(loop);
  bool expired = false;
  guard.Tick.Add([&] { expired = true; });
  guard.SetInterval(static_cast<int32_t>(static_cast<double>(limit.count()) / loop.TimeScale()));
  guard.SetEnabled(true);
  loop.WaitUntil([&] { return expired || condition(); });
  return condition();
}

// Keeps every text that arrives on a socket, in order, and counts the events.
struct Receiver {
  explicit Receiver(Socket& socket) : socket(socket) {
    socket.DataArrival.Add([this](int32_t bytes) {
      ++arrivals;
      last_bytes_total = bytes;
      text += this->socket.GetData();
    });
    socket.CloseEvent.Add([this] { ++closes; });
    socket.ErrorEvent.Add([this](const Error& e) { errors.push_back(e.Number()); });
  }
  Socket& socket;
  std::string text;
  int arrivals = 0;
  int32_t last_bytes_total = 0;
  int closes = 0;
  std::vector<int32_t> errors;
};

// A listening socket on a system-chosen port that accepts every connection on a
// socket of its own.
class TestListener {
 public:
  explicit TestListener(EventLoop& loop) : loop_(loop), listener_(loop) {
    listener_.SetLocalPort(0);
    listener_.ConnectionRequest.Add([this](int32_t request_id) {
      auto accepted = std::make_unique<Socket>(loop_);
      accepted->Accept(request_id);
      accepted_.push_back(std::move(accepted));
    });
    listener_.Listen();
  }

  uint16_t port() const { return static_cast<uint16_t>(listener_.LocalPort()); }
  Socket& listener() { return listener_; }
  size_t count() const { return accepted_.size(); }
  Socket& accepted(size_t i) { return *accepted_.at(i); }
  bool WaitAccepted(size_t n) {
    return WaitFor(loop_, [&] { return accepted_.size() >= n; });
  }

 private:
  EventLoop& loop_;
  Socket listener_;
  std::vector<std::unique_ptr<Socket>> accepted_;
};

// Connects `client` to host:port and waits until it is connected.
inline bool ConnectTo(EventLoop& loop, Socket& client, const std::string& host, int32_t port) {
  client.SetRemoteHost(host);
  client.SetRemotePort(port);
  client.Connect();
  return WaitFor(loop,
                 [&] {
                   return client.StateKind() == SocketState::kConnected ||
                          client.StateKind() == SocketState::kError;
                 }) &&
         client.StateKind() == SocketState::kConnected;
}

}  // namespace zorvanetic::testing
