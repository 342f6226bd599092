/*
 * Connects Python callables to control events and takes them off again. Each connection is a slot
 * owned by a HandlerSet, while the Connection given to the script refers to it weakly and so never
 * keeps a handler alive. A raised event reaches the slot, which takes the interpreter lock,
 * converts the arguments and calls the function; failures go through RethrowForLibrary. Handlers
 * often refer back to their control, so the set and the bound event also report and drop their
 * references for Python's cycle collector.
 */
#include "events.h"

#include <algorithm>

#include "bindings.h"
#include "gc_support.h"
#include "values.h"

namespace zorvanetic::python {

void HandlerSlot::Disconnect() {
  // Cleared first, so a repeated or nested call returns at the next line and the detach function
  // runs at most once.
  HandlerSet* set = std::exchange(set_, nullptr);
  if (set == nullptr) return;
  // Emptied before it is called, so the slot no longer holds the function while it runs.
  if (detach_) std::exchange(detach_, nullptr)();
  callable_.Reset();
  set->Forget(this);  // may release this slot's last owner but one: the caller holds it
}

void HandlerSlot::CallUnpacked(const SinkArguments& arguments) {
  Gil gil;
  // A reference of its own keeps the function alive if the handler disconnects itself during the
  // call. It is empty once the slot has been disconnected or cleared, and the event is then
  // ignored.
  py::object function = callable_.Get();
  if (!function || function.is_none()) return;
  try {
    py::tuple values(arguments.values.size());
    // The tuple becomes positional arguments: an event with two values calls f(a, b), one with
    // none calls f().
    for (size_t i = 0; i < arguments.values.size(); ++i)
      values[i] = FromVariant(arguments.values[i]);
    py::object result = function(*values);
    // Calling an async def handler only creates a coroutine, which has to be started here or its
    // body would never run. Other return values are ignored.
    if (PyCoro_CheckExact(result.ptr())) StartAsyncHandler(result);
  } catch (py::error_already_set& error) {
    RethrowForLibrary(error, function);
  }
}

// Without this the collector couldn't see a cycle such as control, handler, closure, control, and
// would never free it. Py_VISIT returns early when visit gives a nonzero result.
int HandlerSet::Traverse(visitproc visit, void* arg) const {
  for (const auto& slot : slots_) Py_VISIT(slot->callable_.Ptr());
  return 0;
}

void HandlerSet::DisconnectAll() {
  // Disconnect calls Forget, which erases from slots_, so the loop walks a list moved out of its
  // reach. That list also keeps each slot alive until its Disconnect has returned.
  std::vector<std::shared_ptr<HandlerSlot>> slots = std::move(slots_);
  slots_.clear();
  for (const auto& slot : slots) slot->Disconnect();
}

void HandlerSet::ClearReferences() {
  // Drops the callables but leaves the slots attached; an event raised later finds an empty
  // callable and does nothing.
  for (const auto& slot : slots_) slot->callable_.Reset();
}

void HandlerSet::Forget(const HandlerSlot* slot) {
  std::erase_if(slots_, [slot](const auto& s) { return s.get() == slot; });
}

void Connection::CheckThread(const char* member) const {
  std::shared_ptr<HandlerSlot> slot = slot_.lock();
  // A slot that is gone has no thread to compare, so the check passes and disconnect() does
  // nothing.
  if (slot && slot->Thread() != CurrentThreadIdent()) {
    RaiseWrongThread(member, slot->Thread(), "its control's loop runs on");
  }
}

void Connection::Disconnect() {
  CheckThread("Connection.disconnect");
  // The locked pointer is the owner that HandlerSlot::Disconnect needs while the set forgets the
  // slot.
  if (std::shared_ptr<HandlerSlot> slot = slot_.lock()) slot->Disconnect();
}

bool Connection::Connected() const {
  std::shared_ptr<HandlerSlot> slot = slot_.lock();
  return slot && slot->Connected();
}

Connection BoundEvent::Connect(py::function callable) {
  // Tested first because ClearReferences empties connector_ too, and calling an empty
  // std::function throws std::bad_function_call.
  if (!owner_) throw py::value_error("the control of this event is gone");
  CheckThread("connect");
  return Connection(connector_(std::move(callable)));
}

void BoundEvent::Disconnect(py::handle callable) {
  if (!owner_) throw py::value_error("the control of this event is gone");
  CheckThread("disconnect");
  if (!disconnector_ || !disconnector_(callable)) {
    throw py::value_error(name_ + ": the handler is not connected");
  }
}

int BoundEvent::Traverse(visitproc visit, void* arg) const {
  Py_VISIT(owner_.ptr());
  return 0;
}

void BoundEvent::ClearReferences() {
  connector_ = nullptr;
  disconnector_ = nullptr;
  check_ = nullptr;
  // Goes last: this may be the control's final reference, and the functions are gone by then.
  owner_ = py::object();
}

void BindEvents(py::module_& module) {
  py::class_<Connection>(module, "Connection",
                         "A handler connected to an event; disconnect() removes it.")
      .def("disconnect", &Connection::Disconnect, "Removes the handler (again: no effect).")
      .def_property_readonly("connected",
                             [](const Connection& c) {
                               c.CheckThread("Connection.connected");
                               return c.Connected();
                             })
      .def("__repr__", [](const Connection& c) {
        return std::string("<zorvanetic.Connection ") +
               (c.Connected() ? "connected" : "disconnected") + ">";
      });

  py::class_<BoundEvent>(module, "Event", CycleCollected<BoundEvent>(),
                         "An event of a control: connect(fn) calls fn each time it is raised.")
      .def("connect", &BoundEvent::Connect, py::arg("handler"),
           "Calls handler(...) with the event's arguments each time the event is raised; an "
           "exception it raises is reported through the message box. Returns a Connection.")
      .def(
          "disconnect", [](BoundEvent& e, py::handle handler) { e.Disconnect(handler); },
          py::arg("handler"),
          "Removes the handler connected last with this callable (ValueError if none is).")
      .def(
          "__iadd__",
          [](py::object self, py::function handler) {
            self.cast<BoundEvent&>().Connect(std::move(handler));
            // Python assigns the result of += back to its target, so returning self leaves that
            // name bound to the same event.
            return self;
          },
          py::arg("handler"), "event += handler: connect(handler).")
      .def(
          "__isub__",
          [](py::object self, py::handle handler) {
            self.cast<BoundEvent&>().Disconnect(handler);
            return self;
          },
          py::arg("handler"), "event -= handler: disconnect(handler).")
      .def_property_readonly("name", &BoundEvent::Name)
      .def("__repr__", [](const BoundEvent& e) { return "<zorvanetic.Event " + e.Name() + ">"; });
}

}  // namespace zorvanetic::python
