#pragma once

#include "zorvanetic/export.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/surface/runtime/dual_interface.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::surface {

// HostLoop, the library's own addition beside the controls' interfaces: every
// control answers it by interface query, so a host that has only the entry points
// and the dispatch interfaces can drive the event loop the controls live on.
class ZORVANETIC_API HostLoopInterface : public NativeDual<platform::EventLoop> {
 public:
  static constexpr Guid kIid = ids::kIHostLoop;

  // Runs the loop until Stop() is called, typically from an event sink.
  virtual Status Run();
  // One pass: runs the handlers that are ready, then returns (EventLoop::Yield).
  virtual Status DoEvents();
  // Ends Run() once the handler that calls it has returned.
  virtual Status Stop();

  const InterfaceInfo& Info() const final;

 protected:
  ~HostLoopInterface() = default;
};

}  // namespace zorvanetic::surface
