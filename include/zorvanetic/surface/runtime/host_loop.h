#pragma once

#include "zorvanetic/export.h"
#include "zorvanetic/platform/event_loop.h"

namespace zorvanetic::surface {

// The event loop the class objects give the controls they create: the loop the
// host installed on this thread, else one made for the thread on first use.
ZORVANETIC_API platform::EventLoop& HostLoop();
// Installs the host's own loop for this thread (nullptr: back to the thread's own).
// The loop must outlive every control created while it is installed.
ZORVANETIC_API void SetHostLoop(platform::EventLoop* loop);

}  // namespace zorvanetic::surface
