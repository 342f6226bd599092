/*
 * Keeps event sinks by cookie and delivers events to them, while letting a sink change or even
 * destroy the list during its call. Fire walks a HeldSinks copy that has its own references, asks
 * Advised before each call whether the sink is still wanted, and watches the list's lifetime. Call
 * turns a sink's exception or failure into a report, so the loop can go on.
 */
#include "surface/runtime/sink_list.h"

#include <algorithm>
#include <string>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/platform/event.h"
#include "zorvanetic/platform/message_box.h"

namespace zorvanetic::surface {

namespace {

// A failed status means the sink's own handler failed; "no such member" only that
// it does not handle this event.
void Call(const char* event_name, Dispatch* sink, int32_t dispid, std::span<Argument> args) {
  ErrorInfo error;
  Status status = Status::kOk;
  try {
    status = sink->Invoke(dispid, InvokeKind::kMethod, args, nullptr, &error);
  } catch (...) {
    platform::ReportHandlerFailure(event_name);
    return;
  }
  if (Succeeded(status) || status == Status::kMemberNotFound) return;
  // Only kFailed takes its text from the ErrorInfo passed to the sink; other failures are shown by
  // number.
  std::string text = status == Status::kFailed ? ErrorBoxText(error.number, error.description)
                                               : "The event sink failed with status " +
                                                     std::to_string(static_cast<int32_t>(status));
  platform::ShowMessageBox(text, event_name);
}

// The references Fire holds, released whatever happens to the list.
class HeldSinks {
 public:
  // References are counted on the copy, so the destructor releases exactly these entries even if
  // the list has changed.
  explicit HeldSinks(const std::vector<std::pair<uint32_t, Dispatch*>>& sinks) : held_(sinks) {
    for (auto& [cookie, sink] : held_) sink->AddRef();
  }
  ~HeldSinks() {
    for (auto& [cookie, sink] : held_) sink->Release();
  }
  HeldSinks(const HeldSinks&) = delete;
  HeldSinks& operator=(const HeldSinks&) = delete;
  const std::vector<std::pair<uint32_t, Dispatch*>>& sinks() const { return held_; }

 private:
  std::vector<std::pair<uint32_t, Dispatch*>> held_;
};

}  // namespace

SinkList::~SinkList() {
  for (auto& [cookie, sink] : sinks_) sink->Release();
}

// The first cookie is 1. A sink advised twice gets two cookies and two calls per event.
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
  // The entry goes before Release, which may run code that comes back to this list.
  sinks_.erase(it);
  sink->Release();
  return Status::kOk;
}

bool SinkList::Advised(uint32_t cookie) const {
  return std::any_of(sinks_.begin(), sinks_.end(),
                     [cookie](const auto& entry) { return entry.first == cookie; });
}

void SinkList::Fire(const char* event_name, int32_t dispid, std::span<Argument> args) {
  platform::LifetimeWatch alive(lifetime_);
  HeldSinks held(sinks_);
  for (const auto& [cookie, sink] : held.sinks()) {
    // Has to precede Advised, which reads sinks_: once the list is destroyed, no member may be
    // touched.
    if (!alive) return;
    if (Advised(cookie)) Call(event_name, sink, dispid, args);
  }
}

}  // namespace zorvanetic::surface
