#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/platform/event.h"
#include "zorvanetic/surface/runtime/com_object.h"
#include "zorvanetic/surface/runtime/dispatch.h"
#include "zorvanetic/surface/typelib/type_library.h"

namespace zorvanetic::python {

// The arguments a control passes with an event, by value (a by-reference one read).
struct SinkArguments {
  std::vector<Variant> values;
};

// The sink a late-bound object's Python handlers hang on: the control calls its
// Invoke with an event's dispatch id, and it raises the matching event, to which
// the handlers are connected (see HandlerSet).
class EventSink : public surface::ComImpl<surface::Dispatch> {
 public:
  // `events`: the control's event interface.
  explicit EventSink(const surface::InterfaceInfo& events);

  // The event named `name` (without regard to case), or nullptr.
  platform::Event<const SinkArguments&>* Find(std::string_view name);

  surface::Status GetTypeInfo(const surface::InterfaceInfo** info) override;
  surface::Status GetIDsOfNames(std::string_view name, int32_t* dispid) override;
  surface::Status Invoke(int32_t dispid, surface::InvokeKind kind,
                         std::span<surface::Argument> args, Variant* result,
                         surface::ErrorInfo* error) override;

 private:
  struct NamedEvent {
    explicit NamedEvent(std::string_view event_name) : name(event_name), event(name.c_str()) {}
    std::string name;
    platform::Event<const SinkArguments&> event;
  };

  const surface::InterfaceInfo& info_;
  std::map<int32_t, std::unique_ptr<NamedEvent>> events_;  // by dispatch id
};

}  // namespace zorvanetic::python
