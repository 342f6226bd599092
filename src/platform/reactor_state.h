#pragma once

#include <asio/io_context.hpp>

namespace zorvanetic::platform {

// What the loop's Asio backend has in hand, read without running it: what a foreign
// loop that drives this one needs in order to sleep exactly as long as it may.

// The reactor's epoll descriptor: readable while a watched descriptor (the sockets'
// set, the timers' timerfd, a lookup's socket, the wake-up of a post) has events.
// From then on the reactor takes its turns in the loop.
int ReactorDescriptor(asio::io_context& io);
// True when a handler is queued to run now (a completion collected by the reactor,
// work posted by a handler): it needs no event of any descriptor to run.
bool HandlersQueued(asio::io_context& io);
// Microseconds until the earliest pending timer expires (0 when it is due), or -1
// when no timer is pending.
long MicrosecondsToNextTimer(asio::io_context& io);

}  // namespace zorvanetic::platform
