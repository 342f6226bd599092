#pragma once

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace zorvanetic::platform {

// One T per thread, made on the thread's first Get(). A thread_local object with a
// destructor would keep the library mapped for as long as its thread lives, so that
// dlclose could never unmap it; these objects are owned here instead: each goes when
// its thread ends, and those still here go with the owner (when the library is
// unloaded or the process ends).
template <typename T>
class ThreadOwned {
 public:
  ThreadOwned() { pthread_key_create(&key_, &ThreadEnded); }
  ~ThreadOwned() { pthread_key_delete(key_); }
  ThreadOwned(const ThreadOwned&) = delete;
  ThreadOwned& operator=(const ThreadOwned&) = delete;

  T& Get() {
    if (void* entry = pthread_getspecific(key_)) return static_cast<Entry*>(entry)->object;
    auto entry = std::make_unique<Entry>(this);
    Entry& made = *entry;
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    pthread_setspecific(key_, &made);
    return made.object;
  }

 private:
  struct Entry {
    explicit Entry(ThreadOwned* owner) : owner(owner) {}
    ThreadOwned* owner;
    T object{};
  };

  static void ThreadEnded(void* value) {
    auto* entry = static_cast<Entry*>(value);
    ThreadOwned& owner = *entry->owner;
    std::unique_ptr<Entry> ended;  // destroyed after the lock is released
    std::lock_guard lock(owner.mutex_);
    auto it = std::find_if(owner.entries_.begin(), owner.entries_.end(),
                           [entry](const std::unique_ptr<Entry>& e) { return e.get() == entry; });
    if (it == owner.entries_.end()) return;
    ended = std::move(*it);
    owner.entries_.erase(it);
  }

  pthread_key_t key_{};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace zorvanetic::platform
