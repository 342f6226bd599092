#pragma once

#include <sys/epoll.h>

#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace zorvanetic::platform {

// Told what the system reported for a descriptor it watches: epoll's event bits.
class ReadinessWatcher {
 public:
  virtual void OnReady(uint32_t events) = 0;
  // What a watcher whose descriptor is not in the set yet waits for now, as poll()
  // events, when the loop may wait on its descriptor alone; 0 when it may not (it
  // waits for nothing, or no wait on the stack needs it).
  virtual uint32_t PollEvents() const { return 0; }

 protected:
  ~ReadinessWatcher() = default;
};

// The loop's own epoll set for the descriptors of its sockets. Each descriptor is
// added once, edge-triggered, and never changed for a wait (Asio changes the epoll
// registration of a descriptor for every wait it starts), and no descriptor costs a
// state in Asio's pool. The set itself is one descriptor of the loop's reactor,
// watched by one operation that is queued again after each turn without a system
// call: when the set has events, one epoll_wait collects them and each watcher is
// told in turn, a handler of the loop like any other. A watcher that runs the loop
// (a box in a handler) lets the events collected after its own be told meanwhile.
class ConnectionPoller {
 public:
  // Names a watched descriptor; events collected for a forgotten one are dropped.
  using Token = uint64_t;

  // While `*whole_batch` holds (the running pass is a Yield, which runs everything the
  // system reported ready), a turn tells every collected event; otherwise one
  // descriptor's, so that a wait tests its condition after each.
  ConnectionPoller(asio::io_context& io, const bool* whole_batch);
  ~ConnectionPoller();
  ConnectionPoller(const ConnectionPoller&) = delete;
  ConnectionPoller& operator=(const ConnectionPoller&) = delete;

  // Adds `descriptor` for `events` (edge-triggered); 0 with errno set on failure.
  Token Watch(int descriptor, uint32_t events, ReadinessWatcher* watcher);
  // The same, added to the set only when the loop is about to block (WatchDeferred),
  // unless it is forgotten before, or the loop waits on it alone (BlockOnDeferred):
  // a client connection that gets its answer while the call waits on it costs no
  // epoll_ctl and no epoll_wait of the set. Never fails; a failure to add it later
  // is reported to the watcher as an error (EPOLLERR | EPOLLHUP).
  Token WatchLater(int descriptor, uint32_t events, ReadinessWatcher* watcher);
  bool HasDeferred() const { return !deferred_.empty(); }
  // Adds the descriptors of WatchLater to the set.
  void WatchDeferred();
  // What BlockOnDeferred did: nothing (the loop blocks as usual), or it waited, told
  // the watcher what came, and `kLoopReady` when the loop's own descriptors have
  // something too (the reactor's, the wake-up of a post) or the timer is due.
  static constexpr int kNotTaken = 0;
  static constexpr int kTaken = 1;
  static constexpr int kLoopReady = 2;
  // When exactly one descriptor waits to be added and its watcher waits for
  // something, waits in one ppoll() on it and on `reactor` and `wake` (up to
  // `timeout`, or without end when null), instead of adding it first.
  int BlockOnDeferred(int reactor, int wake, const struct timespec* timeout);
  // Changes the events of a watched descriptor; false with errno set on failure.
  bool Change(int descriptor, Token token, uint32_t events);
  // Before the descriptor is closed (closing takes it out of the set). When most of
  // a large number of connections have closed, the memory they used is handed back
  // to the system (freed memory between live allocations is otherwise kept).
  void Forget(Token token);

 private:
  class CollectOp;
  struct Entry {
    ReadinessWatcher* watcher = nullptr;
    uint32_t generation = 0;
    // While added later: the descriptor and its events.
    int descriptor = -1;
    uint32_t events = 0;
    bool deferred = false;
  };
  static constexpr size_t kBatch = 64;

  void Arm();
  // In the reactor's turn: the events the set has now, without blocking.
  int Collect();
  // The operation's completion: tells the collected events.
  void Deliver();
  void TellPending();
  // Queues one TellPending with the loop, unless one is queued already.
  void PostContinuation();
  // A free slot for `watcher`, and its token.
  Token Claim(ReadinessWatcher* watcher);
  bool AddToSet(int descriptor, uint32_t events, Token token);

  asio::io_context& io_;
  const bool* whole_batch_;
  int epoll_ = -1;
  void* reactor_data_ = nullptr;  // the reactor's state for `epoll_`
  CollectOp* op_ = nullptr;       // owned by the reactor while queued
  epoll_event collected_[kBatch];
  int collected_count_ = 0;
  std::deque<epoll_event> pending_;  // collected, not told yet, in order
  bool continuation_posted_ = false;
  std::vector<Entry> entries_;   // by token slot
  std::vector<uint32_t> free_;   // slots not in use
  std::vector<Token> deferred_;  // WatchLater's, not in the set yet
  size_t watched_ = 0;
  size_t peak_ = 0;  // most watched since memory was last handed back
};

}  // namespace zorvanetic::platform
