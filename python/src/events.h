#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "async_handlers.h"
#include "confined.h"
#include "errors.h"
#include "event_sink.h"
#include "gil_safe_object.h"
#include "zorvanetic/platform/event.h"

namespace zorvanetic::python {

namespace py = pybind11;

class HandlerSet;

// One Python callable connected to one event of a control.
class HandlerSlot {
 public:
  HandlerSlot(HandlerSet& set, py::function callable, unsigned long thread, const void* event)
      : set_(&set), callable_(std::move(callable)), thread_(thread), event_(event) {}

  // The thread of the handler's control (its loop's), fixed at connection.
  unsigned long Thread() const { return thread_; }
  bool Holds(py::handle callable) const { return callable_.Ptr() == callable.ptr(); }

  bool Connected() const { return set_ != nullptr; }
  // Removes the handler from its event and drops the callable. Lock held, on the
  // loop's thread.
  void Disconnect();

  // Runs the callable with the lock taken. An exception it raises goes to the
  // library (which reports it through the message box) as a C++ exception.
  template <typename... Args>
  void Call(Args&&... args) {
    if constexpr (sizeof...(Args) == 1 &&
                  (std::is_same_v<std::decay_t<Args>, SinkArguments> && ...)) {
      CallUnpacked(args...);
    } else {
      Gil gil;
      py::object function = callable_.Get();  // stays alive even if it disconnects itself
      if (!function || function.is_none()) return;
      try {
        py::object result = function(std::forward<Args>(args)...);
        if (PyCoro_CheckExact(result.ptr())) StartAsyncHandler(result);
      } catch (py::error_already_set& error) {
        RethrowForLibrary(error, function);
      }
    }
  }

 private:
  // An event of a late-bound object: its arguments become positional arguments.
  void CallUnpacked(const SinkArguments& arguments);

  friend class HandlerSet;
  HandlerSet* set_;
  GilSafeObject callable_;
  const unsigned long thread_;
  const void* event_;             // the event it is connected to
  std::function<void()> detach_;  // removes the C++ handler from its event
};

// The Python handlers of one control, kept where the cycle collector can see them:
// the control's Python object reports them in its traverse, so a handler that refers
// back to its control does not keep both alive for ever.
class HandlerSet {
 public:
  HandlerSet() = default;
  HandlerSet(const HandlerSet&) = delete;
  HandlerSet& operator=(const HandlerSet&) = delete;
  ~HandlerSet() { DisconnectAll(); }

  // Connects `callable` to `event`; the event's arguments are passed on to it.
  template <typename... Args>
  std::shared_ptr<HandlerSlot> Connect(platform::Event<Args...>& event, py::function callable) {
    auto slot = std::make_shared<HandlerSlot>(*this, std::move(callable), thread_, &event);
    auto token = event.Add([slot](Args... args) { slot->Call(args...); });
    slot->detach_ = [&event, token] { event.Remove(token); };
    slots_.push_back(slot);
    return slot;
  }

  // Disconnects the handler connected last to `event` with `callable`; false if none.
  template <typename... Args>
  bool DisconnectCallable(platform::Event<Args...>& event, py::handle callable) {
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
      if ((*it)->event_ == &event && (*it)->Holds(callable)) {
        std::shared_ptr<HandlerSlot> slot = *it;
        slot->Disconnect();
        return true;
      }
    }
    return false;
  }

  // Disconnects every handler (on the loop's thread), before the events go.
  void DisconnectAll();

  int Traverse(visitproc visit, void* arg) const;
  // Drops every callable, breaking cycles; the events keep empty handlers. Safe on
  // any thread that holds the lock, as the cycle collector does: the loop reads the
  // callables only with the lock held.
  void ClearReferences();

 private:
  friend class HandlerSlot;
  void Forget(const HandlerSlot* slot);

  std::vector<std::shared_ptr<HandlerSlot>> slots_;
  const unsigned long thread_ = CurrentThreadIdent();  // made with its control
};

// What connect() returns: disconnect() removes the handler; the handle does not
// keep the handler or the control alive.
class Connection {
 public:
  explicit Connection(std::weak_ptr<HandlerSlot> slot) : slot_(std::move(slot)) {}
  void Disconnect();
  bool Connected() const;
  // Raises RuntimeError off the thread of the handler's control.
  void CheckThread(const char* member) const;

 private:
  std::weak_ptr<HandlerSlot> slot_;
};

// The value of an event attribute (client.FunctionReturned): connect(fn) adds a
// handler. It holds its control so that connecting through it is always valid.
class BoundEvent {
 public:
  using Connector = std::function<std::shared_ptr<HandlerSlot>(py::function)>;
  // Disconnects the handler connected last with this callable; false if none is.
  using Disconnector = std::function<bool(py::handle)>;
  // Raises RuntimeError off the control's thread, naming the event's member `what`.
  using ThreadCheck = std::function<void(const char* what)>;
  BoundEvent(py::object owner, std::string name, Connector connector, Disconnector disconnector,
             ThreadCheck check)
      : owner_(std::move(owner)),
        name_(std::move(name)),
        connector_(std::move(connector)),
        disconnector_(std::move(disconnector)),
        check_(std::move(check)) {}

  Connection Connect(py::function callable);
  // `event -= handler`: the handler connected last with that callable goes.
  void Disconnect(py::handle callable);
  void CheckThread(const char* what) const {
    if (check_) check_(what);
  }
  const py::object& Owner() const { return owner_; }
  const std::string& Name() const { return name_; }

  int Traverse(visitproc visit, void* arg) const;
  void ClearReferences();

 private:
  py::object owner_;
  std::string name_;
  Connector connector_;
  Disconnector disconnector_;
  ThreadCheck check_;
};

// Defines the event attribute `name` of the bound control class C, whose
// HandlerSet is its member `handlers`; get_event(control) gives the C++ event.
// `members` (a Members of that class) checks the thread on reading the attribute; the
// event checks it again on connect (its control's loop's thread).
template <typename C, typename M, typename GetEvent>
void DefineEvent(M& members, const char* name, GetEvent get_event, const char* doc) {
  const char* qualified = members.Name(name);
  members.property(
      name,
      [name, qualified, get_event](py::object self) {
        C& control = self.cast<C&>();
        return BoundEvent(
            self, name,
            [&control, get_event](py::function callable) {
              return control.handlers.Connect(get_event(control), std::move(callable));
            },
            [&control, get_event](py::handle callable) {
              return control.handlers.DisconnectCallable(get_event(control), callable);
            },
            [&control, qualified](const char* what) {
              std::string member = std::string(qualified) + "." + what;
              control.py_loop().CheckThread(member.c_str());
            });
      },
      // What `event += handler` assigns back: the same event, which changes nothing.
      [name, qualified](py::object self, py::handle value) {
        if (py::isinstance<BoundEvent>(value)) {
          const BoundEvent& event = value.cast<const BoundEvent&>();
          if (event.Owner().is(self) && event.Name() == name) return;
        }
        throw py::attribute_error(std::string(qualified) +
                                  ": an event is not assigned; connect a handler with "
                                  "`+= handler` or connect(handler)");
      },
      doc);
}

}  // namespace zorvanetic::python
