#include "zorvanetic/surface/runtime/host_loop.h"

#include "platform/thread_owned.h"

namespace zorvanetic::surface {
namespace {

// The loops made for threads that installed none, one per thread.
platform::ThreadOwned<platform::EventLoop> own_loops;

thread_local platform::EventLoop* host_loop = nullptr;

}  // namespace

platform::EventLoop& HostLoop() {
  if (host_loop != nullptr) return *host_loop;
  return own_loops.Get();
}

void SetHostLoop(platform::EventLoop* loop) { host_loop = loop; }

}  // namespace zorvanetic::surface
