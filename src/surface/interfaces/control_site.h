#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "surface/design/control_face.h"
#include "surface/design/design_control.h"
#include "surface/runtime/sink_list.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/surface/interfaces/host_loop_interface.h"
#include "zorvanetic/surface/runtime/com_object.h"
#include "zorvanetic/surface/runtime/event_source.h"
#include "zorvanetic/surface/typelib/type_library.h"

namespace zorvanetic::surface {

// What both controls offer hosts besides their own dual interface: advised event
// sinks, the design-time face and the loop they live on. `Native` is the C++ control
// the object owns; `kEvents` its event interface. A sink may release the host's last
// reference inside an event: the object and its control go at once, and the step
// that raised the event, which watches the control's lifetime, touches nothing more.
template <typename Interface, typename Native, control_face::Which kFace,
          const InterfaceInfo& kEvents>
class ControlSite : public ComImpl<Interface, EventSource, DesignControl, HostLoopInterface> {
 public:
  explicit ControlSite(platform::EventLoop& loop) : control_(std::make_unique<Native>(loop)) {
    Interface::BindNative(*control_);
    HostLoopInterface::BindNative(loop);
  }

  Status Advise(Dispatch* sink, uint32_t* cookie) override { return sinks_.Advise(sink, cookie); }
  Status Unadvise(uint32_t cookie) override { return sinks_.Unadvise(cookie); }
  Status EventInterface(Guid* iid) override {
    if (iid == nullptr) return Status::kInvalidArgument;
    *iid = kEvents.iid;
    return Status::kOk;
  }

  Status SetExtent(int32_t width, int32_t height) override {
    return control_face::SetExtent(*control_, width, height);
  }
  Status GetExtent(int32_t* width, int32_t* height) override {
    return control_face::GetExtent(*control_, width, height);
  }
  Status SetUserMode(bool run_time) override {
    control_->SetUserMode(run_time);
    return Status::kOk;
  }
  Status IsVisible(bool* visible) override { return control_face::IsVisible(*control_, visible); }
  Status StatusFlags(int32_t* flags) override {
    if (flags == nullptr) return Status::kInvalidArgument;
    *flags = kControlStatusFlags;
    return Status::kOk;
  }
  // The control keeps nothing with the host's form.
  Status Save(PropertyBag* bag) override {
    return bag == nullptr ? Status::kInvalidArgument : Status::kOk;
  }
  Status Load(const PropertyBag&) override { return Status::kOk; }
  Status DrawFace(FaceImage* image) override {
    if (image == nullptr) return Status::kInvalidArgument;
    control_face::Draw(kFace, *control_, image);
    return Status::kOk;
  }

 protected:
  // Calls every advised sink with the event `name` of kEvents.
  void Raise(std::string_view name, std::span<Argument> args = {}) {
    for (const MemberInfo& event : kEvents.members) {
      if (event.name != name) continue;
      sinks_.Fire(std::string(name).c_str(), event.dispid, args);
      return;  // a sink may have destroyed this object
    }
  }

  Native& Control() { return *control_; }

 private:
  std::unique_ptr<Native> control_;
  SinkList sinks_;
};

}  // namespace zorvanetic::surface
