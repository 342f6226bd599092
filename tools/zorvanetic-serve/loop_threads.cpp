#include "loop_threads.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvanetic::serve_tool {

// The state the supervising thread and the loop threads share, under one mutex. Nothing
// of a loop is touched from another thread but its Post, which any thread may call.
class LoopThreads {
 public:
  explicit LoopThreads(int count) : entries_(static_cast<size_t>(count)) {}

  int Run(int32_t port, const LoopMain& loop_main,
          const std::function<void(int32_t port)>& listening,
          const std::function<void()>& stopping);

 private:
  friend class LoopSlot;
  enum class State { kStarting, kListening, kEnded };
  struct Entry {
    State state = State::kStarting;
    bool listened = false;
    platform::EventLoop* loop = nullptr;  // while it may be stopped
  };

  void RunThread(int index, int32_t port, const LoopMain& loop_main);
  // Asks every loop that listens to stop (the mutex held).
  void StopAll();
  void JoinAll();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  std::vector<std::thread> threads_;
  int32_t port_ = 0;
  bool stop_asked_ = false;
  bool faulted_ = false;
  pthread_t supervisor_ = pthread_self();
};

void LoopSlot::Listening(platform::EventLoop& loop, int32_t bound_port) {
  std::lock_guard lock(owner_.mutex_);
  LoopThreads::Entry& entry = owner_.entries_[static_cast<size_t>(index_)];
  entry.state = LoopThreads::State::kListening;
  entry.listened = true;
  entry.loop = &loop;
  owner_.port_ = bound_port;
  // Asked to stop before it listened (another loop failed meanwhile): it stops at once.
  if (owner_.stop_asked_) loop.Post([&loop] { loop.Stop(); });
  owner_.changed_.notify_all();
}

void LoopSlot::Leaving() {
  std::lock_guard lock(owner_.mutex_);
  owner_.entries_[static_cast<size_t>(index_)].loop = nullptr;
}

void LoopThreads::RunThread(int index, int32_t port, const LoopMain& loop_main) {
  LoopSlot slot(*this, index);
  std::string fault;
  int status = 1;
  try {
    status = loop_main(index + 1, port, slot, &fault);
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "an unknown failure";
  }
  slot.Leaving();
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[static_cast<size_t>(index)];
  entry.state = State::kEnded;
  // A loop that ends before it was asked to stop fails the whole process.
  if (entry.listened && !stop_asked_ && !faulted_) {
    faulted_ = true;
    if (fault.empty()) fault = status == 0 ? "its loop stopped by itself" : "it failed";
    std::fprintf(stderr, "zorvanetic-serve: thread %d failed: %s; stopping the others\n", index + 1,
                 fault.c_str());
    std::fflush(stderr);
    pthread_kill(supervisor_, SIGTERM);  // ends the supervisor's wait
  }
  changed_.notify_all();
}

void LoopThreads::StopAll() {
  stop_asked_ = true;
  for (Entry& entry : entries_) {
    if (platform::EventLoop* loop = entry.loop) loop->Post([loop] { loop->Stop(); });
  }
}

void LoopThreads::JoinAll() {
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

int LoopThreads::Run(int32_t port, const LoopMain& loop_main,
                     const std::function<void(int32_t port)>& listening,
                     const std::function<void()>& stopping) {
  port_ = port;
  for (size_t i = 0; i < entries_.size(); ++i) {
    std::unique_lock lock(mutex_);
    const int32_t shared_port = port_;  // the first loop's, once it listens
    threads_.emplace_back([this, i, shared_port, &loop_main] {
      RunThread(static_cast<int>(i), shared_port, loop_main);
    });
    changed_.wait(lock, [&] { return entries_[i].state != State::kStarting; });
    if (!entries_[i].listened || faulted_) {
      StopAll();
      lock.unlock();
      JoinAll();
      return 1;
    }
  }
  listening(port_);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  int signal_number = 0;
  while (sigwait(&signals, &signal_number) != 0) {
  }
  bool faulted;
  {
    std::lock_guard lock(mutex_);
    faulted = faulted_;
    stop_asked_ = true;
  }
  if (!faulted) stopping();
  {
    std::lock_guard lock(mutex_);
    StopAll();
  }
  JoinAll();
  return faulted ? 1 : 0;
}

int RunLoopThreads(int count, int32_t port, const LoopMain& loop_main,
                   const std::function<void(int32_t port)>& listening,
                   const std::function<void()>& stopping) {
  LoopThreads threads(count);
  return threads.Run(port, loop_main, listening, stopping);
}

}  // namespace zorvanetic::serve_tool
