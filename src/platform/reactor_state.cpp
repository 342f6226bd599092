#include "platform/reactor_state.h"

#include <asio/detail/reactor.hpp>
#include <asio/detail/scheduler.hpp>
#include <climits>
#include <type_traits>

namespace zorvanetic::platform {

namespace {

using asio::detail::scheduler;
using Reactor = asio::detail::reactor;

// Asio keeps these members private and offers no accessor; an explicit instantiation
// may name a private member, and the friend function it defines hands the pointer out.
template <typename Tag, auto Member>
struct MemberOf {
  friend auto Get(Tag) { return Member; }
};

struct SchedulerMutex {
  friend auto Get(SchedulerMutex);
};
struct SchedulerQueue {
  friend auto Get(SchedulerQueue);
};
struct SchedulerTaskTurn {
  friend auto Get(SchedulerTaskTurn);
};
struct ReactorMutex {
  friend auto Get(ReactorMutex);
};
struct ReactorEpoll {
  friend auto Get(ReactorEpoll);
};
struct ReactorTimers {
  friend auto Get(ReactorTimers);
};

template struct MemberOf<SchedulerMutex, &scheduler::mutex_>;
template struct MemberOf<SchedulerQueue, &scheduler::op_queue_>;
template struct MemberOf<SchedulerTaskTurn, &scheduler::task_operation_>;
template struct MemberOf<ReactorMutex, &Reactor::mutex_>;
template struct MemberOf<ReactorEpoll, &Reactor::epoll_fd_>;
template struct MemberOf<ReactorTimers, &Reactor::timer_queues_>;

}  // namespace

int ReactorDescriptor(asio::io_context& io) {
  Reactor& reactor = asio::use_service<Reactor>(io);
  // The reactor takes its turns in the loop once a service that needs it says so; a
  // loop with no socket or timer yet has none, and a foreign loop watches it from now.
  reactor.init_task();
  return reactor.*Get(ReactorEpoll{});
}

// The queue always holds the reactor's own turn (the one operation that no handler
// of the loop's stands for) unless the reactor is running; anything else is ready.
bool HandlersQueued(asio::io_context& io) {
  scheduler& sched = asio::use_service<scheduler>(io);
  auto& mutex = sched.*Get(SchedulerMutex{});
  std::remove_reference_t<decltype(mutex)>::scoped_lock lock(mutex);
  auto& queue = sched.*Get(SchedulerQueue{});
  asio::detail::scheduler_operation* front = queue.front();
  if (front == nullptr) return false;
  if (asio::detail::op_queue_access::next(front) != nullptr) return true;
  return front !=
         static_cast<asio::detail::scheduler_operation*>(&(sched.*Get(SchedulerTaskTurn{})));
}

long MicrosecondsToNextTimer(asio::io_context& io) {
  Reactor& reactor = asio::use_service<Reactor>(io);
  auto& mutex = reactor.*Get(ReactorMutex{});
  std::remove_reference_t<decltype(mutex)>::scoped_lock lock(mutex);
  const asio::detail::timer_queue_set& timers = reactor.*Get(ReactorTimers{});
  const long usec = timers.wait_duration_usec(LONG_MAX);
  return usec == LONG_MAX ? -1 : usec;
}

}  // namespace zorvanetic::platform
