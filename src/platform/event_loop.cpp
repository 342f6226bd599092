#include "zorvanetic/platform/event_loop.h"

#include <algorithm>
#include <asio/post.hpp>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/event_loop_impl.h"
#include "zorvanetic/platform/event.h"

namespace zorvanetic::platform {

int32_t EventLoop::Impl::ParkConnection(asio::ip::tcp::socket socket) {
  do {
    last_request_id =
        last_request_id == std::numeric_limits<int32_t>::max() ? 1 : last_request_id + 1;
  } while (parked.contains(last_request_id));
  parked.emplace(last_request_id, std::move(socket));
  return last_request_id;
}

std::optional<asio::ip::tcp::socket> EventLoop::Impl::TakeParked(int32_t request_id) {
  auto it = parked.find(request_id);
  if (it == parked.end()) return std::nullopt;
  std::optional<asio::ip::tcp::socket> socket(std::move(it->second));
  parked.erase(it);
  return socket;
}

void EventLoop::Impl::CloseParked(int32_t request_id) {
  auto it = parked.find(request_id);
  if (it == parked.end()) return;
  asio::error_code ignored;
  it->second.close(ignored);
  parked.erase(it);
}

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() {
  impl_->guard.reset();
  for (auto& [id, socket] : impl_->parked) {
    asio::error_code ignored;
    socket.close(ignored);
  }
}

void EventLoop::Run() {
  while (!impl_->stop_requested.load()) impl_->io.run_one();
  impl_->stop_requested.store(false);
}

void EventLoop::Stop() {
  impl_->stop_requested.store(true);
  asio::post(impl_->io, [] {});  // wakes a Run() blocked in run_one()
}

// Host work that throws is reported like a failing event handler, so the exception
// never unwinds through a library wait that happens to run it.
void EventLoop::Post(std::function<void()> work) {
  asio::post(impl_->io, [work = std::move(work)] {
    try {
      work();
    } catch (...) {
      ReportHandlerFailure("Posted work");
    }
  });
}

void EventLoop::Yield() { impl_->io.poll(); }

void EventLoop::WaitUntil(const std::function<bool()>& condition) {
  Yield();
  while (!condition()) {
    // poll() first: it also sees completions queued by the handler that waits now.
    impl_->io.poll();
    if (condition()) return;
    impl_->io.run_one();
  }
}

void EventLoop::SetTimeScale(double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return;
  impl_->time_scale = scale;
}

double EventLoop::TimeScale() const { return impl_->time_scale; }

std::chrono::nanoseconds EventLoop::Scaled(std::chrono::milliseconds nominal) const {
  double ns = static_cast<double>(nominal.count()) * 1e6 * impl_->time_scale;
  constexpr double kLongest = 1e18;  // about 31 years: far beyond any interval
  return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(std::min(ns, kLongest))));
}

void EventLoop::AssertOnLoopThread() const {
  assert(std::this_thread::get_id() == impl_->owner && "control used off the loop's thread");
}

}  // namespace zorvanetic::platform
