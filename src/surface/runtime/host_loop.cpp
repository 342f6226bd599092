#include "zorvanetic/surface/runtime/host_loop.h"

#include "platform/thread_owned.h"

namespace zorvanetic::surface {
namespace {

// The loops made for threads that installed none, one per thread.
platform::ThreadOwned<platform::EventLoop> own_loops;

// The loop each thread installed, if any.
platform::ThreadOwned<platform::EventLoop*> installed_loops;

}  // namespace

platform::EventLoop& HostLoop() {
  if (platform::EventLoop* installed = installed_loops.Get()) return *installed;
  return own_loops.Get();
}

void SetHostLoop(platform::EventLoop* loop) { installed_loops.Get() = loop; }

}  // namespace zorvanetic::surface
