#pragma once

#include <cstdint>

#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/dispatch.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::surface {

// Implemented by the controls: a host hands over a sink, and the control calls
// the sink's Invoke with the event's dispatch id, at the step where it raises
// the event. By-reference event arguments arrive as Argument::ByRef.
class ZORVANETIC_API EventSource : public Unknown {
 public:
  static constexpr Guid kIid = ids::kEventSource;

  // The control keeps a counted reference to the sink until Unadvise.
  virtual Status Advise(Dispatch* sink, uint32_t* cookie) = 0;
  virtual Status Unadvise(uint32_t cookie) = 0;
  // The id of the event interface the sinks must answer.
  virtual Status EventInterface(Guid* iid) = 0;

 protected:
  ~EventSource() = default;
};

}  // namespace zorvanetic::surface
