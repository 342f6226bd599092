#pragma once

#include <pthread.h>

namespace zorvanetic::serve_tool {

// A lock that the processes forked after it was made share: each worker holds it
// while it writes one log line, so that lines longer than the pipe takes in one
// write do not interleave on the standard output the workers share. A lock that
// could not be made locks nothing.
class SharedLock {
 public:
  SharedLock();
  ~SharedLock();
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

  // lock() and unlock(), as std::lock_guard takes them.
  void lock();
  void unlock();

 private:
  pthread_mutex_t* mutex_ = nullptr;  // in a shared anonymous mapping
};

}  // namespace zorvanetic::serve_tool
