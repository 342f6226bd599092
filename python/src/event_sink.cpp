/*
 * Gives a control a dispatch sink whose calls come out as C++ events. The constructor makes one
 * event for each event member of the interface, filed by dispatch id; Find leads from a name to
 * such an event so that handlers can be added, and Invoke leads from an id to the same event and
 * raises it.
 */
#include "event_sink.h"

namespace zorvanetic::python {

using surface::Status;

// Keeps a reference to the interface description, which must outlive the sink.
EventSink::EventSink(const surface::InterfaceInfo& events) : info_(events) {
  for (const surface::MemberInfo& member : info_.members) {
    if (member.kind == surface::MemberKind::kEvent) {
      events_.emplace(member.dispid, std::make_unique<NamedEvent>(member.name));
    }
  }
}

platform::Event<const SinkArguments&>* EventSink::Find(std::string_view name) {
  int32_t dispid = 0;
  if (!info_.FindName(name, &dispid)) return nullptr;
  // A name may belong to a member that is not an event; it has an id but no entry here, so the
  // result is nullptr.
  auto it = events_.find(dispid);
  return it != events_.end() ? &it->second->event : nullptr;
}

Status EventSink::GetTypeInfo(const surface::InterfaceInfo** info) {
  if (info == nullptr) return Status::kInvalidArgument;
  *info = &info_;
  return Status::kOk;
}

Status EventSink::GetIDsOfNames(std::string_view name, int32_t* dispid) {
  if (dispid == nullptr) return Status::kInvalidArgument;
  return info_.FindName(name, dispid) ? Status::kOk : Status::kMemberNotFound;
}

// Failures of the handlers are reported by the event itself; the control is told
// nothing, as for any host's sink.
Status EventSink::Invoke(int32_t dispid, surface::InvokeKind, std::span<surface::Argument> args,
                         Variant*, surface::ErrorInfo*) {
  auto it = events_.find(dispid);
  if (it == events_.end()) return Status::kMemberNotFound;
  SinkArguments arguments;
  arguments.values.reserve(args.size());
  // The values are read before any handler runs, and nothing is written back to the caller's
  // arguments.
  for (const surface::Argument& arg : args) arguments.values.push_back(arg.Get());
  it->second->event.Raise(arguments);
  return Status::kOk;
}

}  // namespace zorvanetic::python
