#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <unordered_map>

#include "zorvanetic/platform/event_loop.h"

namespace zorvanetic::platform {

// The loop's backend: one io_context kept alive by a work guard, so that a
// blocking run_one() inside a wait never finds the context out of work.
struct EventLoop::Impl {
  Impl() : guard(asio::make_work_guard(io)), owner(std::this_thread::get_id()) {}

  // Connections taken from the kernel by a listener, waiting for Accept(request_id).
  int32_t ParkConnection(asio::ip::tcp::socket socket);
  std::optional<asio::ip::tcp::socket> TakeParked(int32_t request_id);
  void CloseParked(int32_t request_id);

  asio::io_context io;  // default concurrency hint: completions go to the shared queue
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::atomic<bool> stop_requested{false};
  double time_scale = 1.0;
  std::thread::id owner;
  int32_t last_request_id = 0;
  std::unordered_map<int32_t, asio::ip::tcp::socket> parked;
};

}  // namespace zorvanetic::platform
