// HostLoop: its member table, bound to the event loop, and the typed methods that run it.
#include "zorvanetic/surface/interfaces/host_loop_interface.h"

#include "surface/interfaces/early_call.h"
#include "surface/interfaces/interface_tables.h"
#include "surface/interfaces/member_rows.h"

namespace zorvanetic::surface {
namespace {

using namespace rows;
using N = platform::EventLoop;

// A row's position is its slot, one less than its dispatch id here: Stop has id 3 but slot 2.
// DoEvents runs the native Yield.
constexpr std::array kMembers = {
    Method<&N::Run>("Run", 1),
    Method<&N::Yield>("DoEvents", 2),
    Method<&N::Stop>("Stop", 3),
};

}  // namespace

// Written out instead of built with rows::Dual, which would set the first of the three flags to
// true.
constinit const InterfaceInfo kHostLoopInterface{
    "HostLoop", ids::kIHostLoop, InterfaceKind::kDual, 1, 0, false, true, true, kMembers};

const InterfaceInfo& HostLoopInterface::Info() const { return kHostLoopInterface; }

// With no parameters, this compiles only while the row has neither arguments nor a result.
Status HostLoopInterface::Run() { return early::Call<kMembers, "Run", MemberKind::kMethod>(*this); }
Status HostLoopInterface::DoEvents() {
  return early::Call<kMembers, "DoEvents", MemberKind::kMethod>(*this);
}
Status HostLoopInterface::Stop() {
  return early::Call<kMembers, "Stop", MemberKind::kMethod>(*this);
}

}  // namespace zorvanetic::surface
