#include "zorvanetic/surface/host_loop.h"

#include <memory>

namespace zorvanetic::surface {
namespace {
thread_local std::unique_ptr<platform::EventLoop> own_loop;
thread_local platform::EventLoop* host_loop = nullptr;
}  // namespace

platform::EventLoop& HostLoop() {
  if (host_loop != nullptr) return *host_loop;
  if (!own_loop) own_loop = std::make_unique<platform::EventLoop>();
  return *own_loop;
}

void SetHostLoop(platform::EventLoop* loop) { host_loop = loop; }

}  // namespace zorvanetic::surface
