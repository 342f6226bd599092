/*
 * Runs HostLoop's three methods by slot, counted from zero: slot 1 is DoEvents, and a slot above 2
 * answers kMemberNotFound.
 */
#include "zorvanetic/surface/host_loop_interface.h"

#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

const InterfaceInfo& HostLoopInterface::Info() const { return *FindInterface(kIid); }

Status HostLoopInterface::CallSlot(size_t slot, SlotCall&) {
  switch (slot) {
    case 0:
      return Run();
    case 1:
      return DoEvents();
    case 2:
      return Stop();
  }
  return Status::kMemberNotFound;
}

}  // namespace zorvanetic::surface
