#pragma once

#include "zorvanetic/export.h"
#include "zorvanetic/surface/dual_interface.h"
#include "zorvanetic/surface/ids.h"

namespace zorvanetic::surface {

// HostLoop, the library's own addition beside the controls' interfaces: every
// control answers it by interface query, so a host that has only the entry points
// and the dispatch interfaces can drive the event loop the controls live on.
class ZORVANETIC_API HostLoopInterface : public DualInterface {
 public:
  static constexpr Guid kIid = ids::kIHostLoop;

  // Runs the loop until Stop() is called, typically from an event sink.
  virtual Status Run() = 0;
  // One pass: runs the handlers that are ready, then returns (EventLoop::Yield).
  virtual Status DoEvents() = 0;
  // Ends Run() once the handler that calls it has returned.
  virtual Status Stop() = 0;

  const InterfaceInfo& Info() const final;

 protected:
  ~HostLoopInterface() = default;
  Status CallSlot(size_t slot, SlotCall& call) final;
};

}  // namespace zorvanetic::surface
