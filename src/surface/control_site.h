#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "surface/control_face.h"
#include "surface/sink_list.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/surface/com_object.h"
#include "zorvanetic/surface/design_control.h"
#include "zorvanetic/surface/event_source.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

// What both controls offer hosts besides their own dual interface: advised event
// sinks and the design-time face. `Native` is the C++ control the adapter owns.
template <typename Interface, typename Native, control_face::Which kFace>
class ControlSite : public ComImpl<Interface, EventSource, DesignControl> {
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

 protected:
  explicit ControlSite(platform::EventLoop& loop)
      : loop_(loop), control_(std::make_unique<Native>(loop)) {}

  // Raises an event to the sinks. A sink may drop the host's last reference: the
  // object then goes on the loop's next turn, never under the control's own handler.
  void FireEvent(int32_t dispid, std::span<Argument> args) {
    std::shared_ptr<Object> keep = this->shared_from_this();
    sinks_.Fire(dispid, args);
    if (keep.use_count() == 1) loop_.Post([keep] {});
  }

  platform::EventLoop& loop_;
  std::unique_ptr<Native> control_;
  SinkList sinks_;
};

}  // namespace zorvanetic::surface
