/*
 * Places a robust, process-shared mutex in anonymous shared memory, so that a process and its
 * forked children lock the same object, and does nothing in any operation when the mapping failed.
 */
#include "shared_lock.h"

#include <sys/mman.h>

#include <cerrno>

namespace zorvanetic::serve_tool {

SharedLock::SharedLock() {
  void* memory = ::mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  // A worker that dies holding it leaves it to the next one.
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  mutex_ = static_cast<pthread_mutex_t*>(memory);
  pthread_mutex_init(mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

SharedLock::~SharedLock() {
  if (mutex_ == nullptr) return;
  pthread_mutex_destroy(mutex_);
  ::munmap(mutex_, sizeof(pthread_mutex_t));
}

void SharedLock::lock() {
  // EOWNERDEAD still means the lock was acquired. The mutex must be marked consistent before it is
  // unlocked, or every later lock attempt would fail with ENOTRECOVERABLE.
  if (mutex_ != nullptr && pthread_mutex_lock(mutex_) == EOWNERDEAD) {
    pthread_mutex_consistent(mutex_);
  }
}

void SharedLock::unlock() {
  if (mutex_ != nullptr) pthread_mutex_unlock(mutex_);
}

}  // namespace zorvanetic::serve_tool
