#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "surface/control_face.h"
#include "surface/sink_list.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/surface/com_object.h"
#include "zorvanetic/surface/design_control.h"
#include "zorvanetic/surface/event_source.h"
#include "zorvanetic/surface/host_loop_interface.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

// What both controls offer hosts besides their own dual interface: advised event
// sinks, the design-time face and the loop they live on. `Native` is the C++ control
// the adapter owns. A sink may release the host's last reference inside an event:
// the adapter and its control go at once, and the step that raised the event, which
// watches the control's lifetime, touches nothing more.
template <typename Interface, typename Native, control_face::Which kFace>
class ControlSite : public ComImpl<Interface, EventSource, DesignControl, HostLoopInterface> {
 public:
  Status Advise(Dispatch* sink, uint32_t* cookie) override { return sinks_.Advise(sink, cookie); }
  Status Unadvise(uint32_t cookie) override { return sinks_.Unadvise(cookie); }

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

  // HostLoop.
  Status Run() override {
    loop_.Run();
    return Status::kOk;
  }
  Status DoEvents() override {
    loop_.Yield();
    return Status::kOk;
  }
  Status Stop() override {
    loop_.Stop();
    return Status::kOk;
  }

 protected:
  explicit ControlSite(platform::EventLoop& loop)
      : loop_(loop), control_(std::make_unique<Native>(loop)) {}

  // The control's own interface reports the failures of its members.
  template <typename Body>
  Status Guard(Body&& body) {
    return Interface::Guard(std::forward<Body>(body));
  }

  void FireEvent(const char* event_name, int32_t dispid, std::span<Argument> args) {
    sinks_.Fire(event_name, dispid, args);
  }

  platform::EventLoop& loop_;
  std::unique_ptr<Native> control_;
  SinkList sinks_;
};

}  // namespace zorvanetic::surface
