#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "zorvanetic/platform/lifetime.h"
#include "zorvanetic/surface/runtime/dispatch.h"

namespace zorvanetic::surface {

// The sinks a host has advised on one control, each held by a counted reference.
class SinkList {
 public:
  SinkList() = default;
  ~SinkList();
  SinkList(const SinkList&) = delete;
  SinkList& operator=(const SinkList&) = delete;

  Status Advise(Dispatch* sink, uint32_t* cookie);
  Status Unadvise(uint32_t cookie);
  // Calls every sink's Invoke with the event's dispatch id, directly and in the
  // order they were advised. A sink that fails (throws, or returns a failure other
  // than "no such member") is reported through the message box under the event's
  // name and the others still get the event. A sink unadvised meanwhile is not
  // called, and one may destroy the list: the raise then ends.
  void Fire(const char* event_name, int32_t dispid, std::span<Argument> args);

 private:
  bool Advised(uint32_t cookie) const;

  std::vector<std::pair<uint32_t, Dispatch*>> sinks_;
  uint32_t last_cookie_ = 0;
  platform::Lifetime lifetime_;
};

}  // namespace zorvanetic::surface
