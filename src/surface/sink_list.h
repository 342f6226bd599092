#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "zorvanetic/surface/dispatch.h"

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
  // order they were advised. A sink's failure does not stop the others.
  void Fire(int32_t dispid, std::span<Argument> args);

 private:
  std::vector<std::pair<uint32_t, Dispatch*>> sinks_;
  uint32_t last_cookie_ = 0;
};

}  // namespace zorvanetic::surface
