#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "event_sink.h"
#include "events.h"
#include "zorvanetic/surface/runtime/dispatch.h"
#include "zorvanetic/surface/runtime/event_source.h"
#include "zorvanetic/surface/typelib/type_library.h"

namespace zorvanetic::python {

namespace py = pybind11;

// An object reached only through its dispatch interface, as CreateObject gives
// it: attribute reads, writes and calls find their member with GetIDsOfNames
// (without regard to case) and go through Invoke; events arrive through a sink.
class LateBound {
 public:
  // Takes over a counted reference.
  explicit LateBound(surface::Dispatch* dispatch);
  ~LateBound();
  LateBound(const LateBound&) = delete;
  LateBound& operator=(const LateBound&) = delete;

  // A property without arguments gives its value; any other member a BoundMember.
  py::object GetAttribute(py::handle self, const std::string& name);
  void SetAttribute(const std::string& name, py::handle value);
  // Calls member `dispid` with positional and keyword arguments (by the declared
  // names, without regard to case; the ones left out are omitted). A
  // zorvanetic.Ref argument is passed by reference and gets the member's write back.
  py::object Invoke(int32_t dispid, surface::InvokeKind kind, const py::args& args,
                    const py::kwargs& named);
  Connection Connect(const std::string& event, py::function handler);
  // The loop the control lives on, through the library's HostLoop interface
  // (Run, DoEvents, Stop), as a late-bound object of its own; None for a class
  // that is not a control.
  py::object Loop();

  int32_t DispatchId(const std::string& name) const;  // raises AttributeError
  std::string ClassName() const;
  std::vector<std::string> MemberNames() const;
  surface::Dispatch* Get() const { return dispatch_; }
  const std::thread::id& Thread() const { return thread_; }

  int Traverse(visitproc visit, void* arg) const { return handlers_.Traverse(visit, arg); }
  void ClearReferences() { handlers_.ClearReferences(); }

 private:
  const surface::MemberInfo* FindMember(int32_t dispid, surface::InvokeKind kind) const;
  void CheckThread(const std::string& member) const;

  surface::Dispatch* dispatch_;
  const surface::InterfaceInfo* info_ = nullptr;
  const std::thread::id thread_ = std::this_thread::get_id();
  const unsigned long python_thread_;
  surface::EventSource* source_ = nullptr;
  EventSink* sink_ = nullptr;
  uint32_t cookie_ = 0;
  HandlerSet handlers_;
};

// A member that takes arguments: call it (a method, or a property read with its
// arguments), or index it for a property with an index (obj.Member[i], obj.Member[i] = v).
class BoundMember {
 public:
  BoundMember(py::object owner, int32_t dispid, std::string name)
      : owner_(std::move(owner)), dispid_(dispid), name_(std::move(name)) {}

  py::object Call(const py::args& args, const py::kwargs& named) const;
  py::object Read(py::handle index) const;
  void Write(py::handle index, py::handle value) const;
  const std::string& Name() const { return name_; }

  int Traverse(visitproc visit, void* arg) const;
  void ClearReferences() { owner_ = py::object(); }

 private:
  LateBound& Owner() const;

  py::object owner_;
  int32_t dispid_;
  std::string name_;
};

}  // namespace zorvanetic::python
