/*
 * Keeps event sinks by cookie, one counted reference per entry, and raises events by calling them
 * in turn. Fire takes a further reference to every sink before the first call and drops each after
 * that sink's call, so a sink unadvised meanwhile stays alive and still gets the current event.
 * The status from Invoke is ignored.
 */
#include "surface/sink_list.h"

#include <algorithm>

namespace zorvanetic::surface {

SinkList::~SinkList() {
  for (auto& [cookie, sink] : sinks_) sink->Release();
}

Status SinkList::Advise(Dispatch* sink, uint32_t* cookie) {
  if (sink == nullptr || cookie == nullptr) return Status::kInvalidArgument;
  sink->AddRef();
  *cookie = ++last_cookie_;
  sinks_.emplace_back(*cookie, sink);
  return Status::kOk;
}

Status SinkList::Unadvise(uint32_t cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(),
                         [cookie](const auto& entry) { return entry.first == cookie; });
  if (it == sinks_.end()) return Status::kInvalidArgument;
  Dispatch* sink = it->second;
  // Erased before Release, which may run code that returns to this list.
  sinks_.erase(it);
  sink->Release();
  return Status::kOk;
}

void SinkList::Fire(int32_t dispid, std::span<Argument> args) {
  // A sink may unadvise (itself or others) while it runs: call a held snapshot.
  std::vector<Dispatch*> snapshot;
  for (auto& [cookie, sink] : sinks_) {
    sink->AddRef();
    snapshot.push_back(sink);
  }
  for (Dispatch* sink : snapshot) {
    sink->Invoke(dispid, InvokeKind::kMethod, args, nullptr, nullptr);
    sink->Release();
  }
}

}  // namespace zorvanetic::surface
