#include "zorvanetic/surface/host_loop.h"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace zorvanetic::surface {
namespace {

// The loops made for threads that installed none. A thread-local object with a
// destructor would pin the library in memory for as long as its thread lives, so
// that dlclose could never unmap it; instead each thread's loop is found through a
// thread key and owned by this list. A loop goes when its thread ends; those still
// here go when the library is unloaded (or the process ends).
class OwnLoops {
 public:
  OwnLoops() { pthread_key_create(&key_, &ThreadEnded); }
  ~OwnLoops() { pthread_key_delete(key_); }
  OwnLoops(const OwnLoops&) = delete;
  OwnLoops& operator=(const OwnLoops&) = delete;

  platform::EventLoop& ForThisThread() {
    if (void* loop = pthread_getspecific(key_)) return *static_cast<platform::EventLoop*>(loop);
    auto loop = std::make_unique<platform::EventLoop>();
    platform::EventLoop& made = *loop;
    {
      std::lock_guard lock(mutex_);
      loops_.push_back(std::move(loop));
    }
    pthread_setspecific(key_, &made);
    return made;
  }

 private:
  static void ThreadEnded(void* loop);

  pthread_key_t key_{};
  std::mutex mutex_;
  std::vector<std::unique_ptr<platform::EventLoop>> loops_;
};

OwnLoops own_loops;

void OwnLoops::ThreadEnded(void* loop) {
  std::unique_ptr<platform::EventLoop> ended;
  {
    std::lock_guard lock(own_loops.mutex_);
    auto& loops = own_loops.loops_;
    auto it = std::find_if(loops.begin(), loops.end(),
                           [loop](const auto& own) { return own.get() == loop; });
    if (it == loops.end()) return;
    ended = std::move(*it);
    loops.erase(it);
  }
}

thread_local platform::EventLoop* host_loop = nullptr;

}  // namespace

platform::EventLoop& HostLoop() {
  if (host_loop != nullptr) return *host_loop;
  return own_loops.ForThisThread();
}

void SetHostLoop(platform::EventLoop* loop) { host_loop = loop; }

}  // namespace zorvanetic::surface
