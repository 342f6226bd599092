#pragma once

#include <cstdint>
#include <memory>

#include "zorvanetic/export.h"
#include "zorvanetic/platform/event.h"
#include "zorvanetic/platform/event_loop.h"

namespace zorvanetic::platform {

// The timer control: while Enabled, Tick is raised on the loop thread every
// Interval milliseconds, the first one interval after it was enabled, without drift.
// Disabling stops it at once; changing Interval while enabled restarts the count.
class ZORVANETIC_API Timer {
 public:
  explicit Timer(EventLoop& loop);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool Enabled() const;
  void SetEnabled(bool enabled);
  int32_t Interval() const;  // milliseconds; 0 means the timer never ticks
  void SetInterval(int32_t milliseconds);

  Event<> Tick{"Timer"};

 private:
  struct ZORVANETIC_HIDDEN Impl;
  std::shared_ptr<Impl> impl_;  // shared with pending waits
};

}  // namespace zorvanetic::platform
