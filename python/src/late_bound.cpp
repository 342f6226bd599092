/*
 * Gives Python access by name to objects that are driven through a dispatch interface. An
 * attribute read turns the name into a dispatch id, then either reads the property at once or
 * returns a BoundMember that makes the call later; reads, calls and assignments all meet in
 * LateBound::Invoke, which lays out the arguments, calls with the interpreter lock released and
 * turns a failed status into a Python exception. Each wrapper belongs to one thread: its calls are
 * checked against that thread, and a wrapper freed elsewhere is queued until its own thread comes
 * by. Events go through one sink per wrapper, made at the first connect.
 */
#include "late_bound.h"

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "bindings.h"
#include "confined.h"
#include "errors.h"
#include "gc_support.h"
#include "gil_safe_object.h"
#include "values.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/surface/interfaces/host_loop_interface.h"
#include "zorvanetic/surface/runtime/com_object.h"
#include "zorvanetic/surface/runtime/create_object.h"

namespace zorvanetic::python {

namespace {

using surface::InvokeKind;
using surface::MemberKind;
using surface::Status;

// Run once by BindLateBinding. Invoke recognises arguments by isinstance, so a subclass of Ref
// works as well, and it touches nothing but the `value` attribute.
constexpr const char* kRefClass = R"py(
class Ref:
    """A variable for a by-reference argument of a late-bound call: the member may
    write it, and `value` then holds what it wrote."""

    __slots__ = ("value",)

    def __init__(self, value=None):
        self.value = value

    def __repr__(self):
        return f"zorvanetic.Ref({self.value!r})"
)py";

// Allocated and kept to the end of the process, so no static destructor drops a Python reference
// after the interpreter has gone. It holds a null object until BindLateBinding fills it in.
py::object& RefClass() {
  static auto* ref_class = new py::object();
  return *ref_class;
}

// Late-bound objects that the cycle collector freed on a thread other than their
// own wait here until their thread makes its next late-bound call.
class HandedOver {
 public:
  // May be called on any thread; `destroy` is stored here and run later by the thread it is filed
  // under.
  static void Add(std::thread::id thread, std::function<void()> destroy) {
    std::lock_guard lock(mutex());
    waiting()[thread].push_back(std::move(destroy));
  }
  static void DestroyThisThreads() {
    // The queue is moved out under the mutex and run after it is released. Destroying a wrapper
    // drops its handlers, which can free another wrapper and come back into Add; with the mutex
    // still held, that would deadlock.
    std::vector<std::function<void()>> destructions;
    {
      std::lock_guard lock(mutex());
      auto it = waiting().find(std::this_thread::get_id());
      if (it == waiting().end()) return;
      destructions.swap(it->second);
      waiting().erase(it);
    }
    for (const auto& destroy : destructions) destroy();
  }

 private:
  // Like the map below, not destroyed at exit, so a thread that is still running then can go on
  // using it.
  static std::mutex& mutex() {
    static auto* m = new std::mutex();
    return *m;
  }
  static std::map<std::thread::id, std::vector<std::function<void()>>>& waiting() {
    static auto* w = new std::map<std::thread::id, std::vector<std::function<void()>>>();
    return *w;
  }
};

// The deleter of every holder of a LateBound. The destructor removes event handlers and releases
// interfaces, which has to happen on the object's own thread. When queued, the raw pointer in the
// closure is the sole owner of the object.
struct DestroyOnOwnThread {
  void operator()(LateBound* object) const {
    if (object->Thread() == std::this_thread::get_id()) {
      delete object;
    } else {
      HandedOver::Add(object->Thread(), [object] { delete object; });
    }
  }
};

// Compares without regard to case, so the keyword `timeout` matches a declared `TimeOut`. Names of
// different lengths are unequal. The casts matter because toupper is undefined for a negative
// char.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

// The statuses other than a failure of the member itself, in Python's terms.
[[noreturn]] void RaiseStatus(Status status, const surface::ErrorInfo& error,
                              const std::string& what) {
  // A failure of the member itself carries its own number, description and source; the other
  // statuses have just `what` to say where they arose. A missing member becomes AttributeError,
  // which hasattr() and getattr() with a default understand.
  switch (status) {
    case Status::kFailed:
      ThrowLibraryError(error.number, error.description, error.source);
    case Status::kMemberNotFound:
      throw py::attribute_error(what + ": no such member");
    case Status::kBadArgumentCount:
      throw py::type_error(what + ": wrong number of arguments");
    case Status::kTypeMismatch:
      throw py::type_error(what + ": an argument has the wrong type");
    case Status::kInvalidArgument:
      throw py::value_error(what + ": invalid argument");
    default:
      throw std::runtime_error(what + ": failed with status " +
                               std::to_string(static_cast<int32_t>(status)));
  }
}

// A wrapper is unwrapped first, so the member receives the underlying object; other values take
// the general conversion.
Variant ArgumentValue(py::handle value) {
  if (py::isinstance<LateBound>(value)) {
    return Variant(surface::ObjectOf(value.cast<LateBound&>().Get()));
  }
  return ToVariant(value);
}

// An object with a dispatch interface gets a new wrapper each time, so two reads of the same
// object give Python objects that are not identical. A null object, or one without that interface,
// goes to FromVariant.
py::object ResultValue(const Variant& value) {
  if (value.IsObject() && value.AsObject() != nullptr) {
    if (auto* dispatch = surface::InterfaceOf<surface::Dispatch>(value)) {
      return py::cast(std::unique_ptr<LateBound, DestroyOnOwnThread>(new LateBound(dispatch)));
    }
  }
  return FromVariant(value);
}

}  // namespace

// Takes over the caller's reference: nothing is added here, and the destructor releases it. Type
// information is optional; without it, members still work by name, but keyword arguments and
// direct property reads do not.
LateBound::LateBound(surface::Dispatch* dispatch)
    : dispatch_(dispatch), python_thread_(CurrentThreadIdent()) {
  if (Failed(dispatch_->GetTypeInfo(&info_))) info_ = nullptr;
}

// The order matters. The handlers detach from events that live in the sink, so they go while it
// still exists; the sink is unadvised before it is released. Connect sets source_ and sink_
// together, so testing one covers both.
LateBound::~LateBound() {
  handlers_.DisconnectAll();
  if (sink_ != nullptr) {
    source_->Unadvise(cookie_);
    sink_->Release();
    source_->Release();
  }
  dispatch_->Release();
}

// Besides refusing other threads, this is where wrappers queued for the current thread are
// destroyed, since most entry points pass through here.
void LateBound::CheckThread(const std::string& member) const {
  if (std::this_thread::get_id() != thread_) {
    RaiseWrongThread(ClassName() + "." + member, python_thread_, "it was made on");
  }
  HandedOver::DestroyThisThreads();
}

std::string LateBound::ClassName() const {
  if (info_ == nullptr) return "object";
  // Leading underscores are dropped: a type named `_Thing` is shown as `Thing`.
  std::string_view name = info_->name;
  while (name.starts_with('_')) name.remove_prefix(1);
  return std::string(name);
}

// A property can have separate entries for reading and writing under one name, so repeats are
// skipped. The list is empty without type information.
std::vector<std::string> LateBound::MemberNames() const {
  std::vector<std::string> names;
  if (info_ == nullptr) return names;
  for (const surface::MemberInfo& member : info_->members) {
    std::string name(member.name);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

int32_t LateBound::DispatchId(const std::string& name) const {
  int32_t dispid = 0;
  if (Failed(dispatch_->GetIDsOfNames(name, &dispid))) {
    throw py::attribute_error("'" + ClassName() + "' has no member '" + name + "'");
  }
  return dispid;
}

// `kind` may combine several flags. BoundMember::Call asks for method and property read together:
// a method is tried first, then the read. Null is a normal answer, which callers handle by doing
// without declared names and types.
const surface::MemberInfo* LateBound::FindMember(int32_t dispid, InvokeKind kind) const {
  if (info_ == nullptr) return nullptr;
  if (surface::Has(kind, InvokeKind::kMethod)) {
    if (const auto* member = info_->Find(dispid, MemberKind::kMethod)) return member;
  }
  if (surface::Has(kind, InvokeKind::kPropertyGet))
    return info_->Find(dispid, MemberKind::kPropertyGet);
  if (surface::Has(kind, InvokeKind::kPropertyPut))
    return info_->Find(dispid, MemberKind::kPropertyPut);
  if (surface::Has(kind, InvokeKind::kPropertyPutRef)) {
    return info_->Find(dispid, MemberKind::kPropertyPutRef);
  }
  return nullptr;
}

py::object LateBound::GetAttribute(py::handle self, const std::string& name) {
  CheckThread(name);
  const int32_t dispid = DispatchId(name);
  const surface::MemberInfo* read =
      info_ != nullptr ? info_->Find(dispid, MemberKind::kPropertyGet) : nullptr;
  // A property with no required arguments is read at once, so `obj.Count` gives the value. One
  // that needs an index, or a method, gives a BoundMember for `obj.Item(3)` or `obj.Item[3]`.
  // Without type information `read` is null, so even a plain property has to be called:
  // `obj.Count()`.
  const bool plain_property =
      read != nullptr && std::none_of(read->args.begin(), read->args.end(),
                                      [](const surface::ArgumentInfo& a) { return !a.optional; });
  if (plain_property) return Invoke(dispid, InvokeKind::kPropertyGet, py::args(), py::kwargs());
  return py::cast(BoundMember(py::reinterpret_borrow<py::object>(self), dispid,
                              read != nullptr ? std::string(read->name) : name));
}

// Python sends every attribute assignment here, so the wrapper takes no attributes of its own: an
// unknown name raises AttributeError. A late-bound value is assigned by reference, other values by
// value.
void LateBound::SetAttribute(const std::string& name, py::handle value) {
  CheckThread(name);
  const InvokeKind kind =
      py::isinstance<LateBound>(value) ? InvokeKind::kPropertyPutRef : InvokeKind::kPropertyPut;
  py::tuple args = py::make_tuple(value);
  Invoke(DispatchId(name), kind, py::reinterpret_borrow<py::args>(args), py::kwargs());
}

py::object LateBound::Invoke(int32_t dispid, InvokeKind kind, const py::args& args,
                             const py::kwargs& named) {
  const surface::MemberInfo* member = FindMember(dispid, kind);  // the type's, read-only
  CheckThread(member != nullptr ? std::string(member->name) : "member");
  const std::string what = ClassName() + "." + (member ? std::string(member->name) : "member");

  // Positions: the positional arguments, then the keywords at their declared places.
  std::vector<py::object> given;
  for (py::handle arg : args) given.push_back(py::reinterpret_borrow<py::object>(arg));
  // Runs parallel to `given`; false marks a position that the caller left out.
  std::vector<bool> present(given.size(), true);
  for (auto [key, value] : named) {
    const std::string name = py::str(key);
    // SIZE_MAX means not found. Names come from the type information, so without it any keyword
    // raises TypeError.
    size_t position = SIZE_MAX;
    if (member != nullptr) {
      for (size_t i = 0; i < member->args.size(); ++i) {
        if (SameName(member->args[i].name, name)) position = i;
      }
    }
    if (position == SIZE_MAX) throw py::type_error(what + ": no argument named '" + name + "'");
    if (position < given.size() && present[position]) {
      throw py::type_error(what + ": argument '" + name + "' given twice");
    }
    // For a member declared (a, b, c), the call m(1, c=3) starts with one position; c is at 2, so
    // both vectors grow to 3 and `present` becomes true, false, true. Position 1 is then sent as
    // missing.
    if (position >= given.size()) {
      given.resize(position + 1);
      present.resize(position + 1, false);
    }
    given[position] = py::reinterpret_borrow<py::object>(value);
    present[position] = true;
  }

  // Sized once and not resized afterwards: `arguments` holds the addresses of these elements, and
  // the member may write through them.
  std::vector<Variant> values(given.size());
  std::vector<surface::Argument> arguments;
  arguments.reserve(given.size());
  for (size_t i = 0; i < given.size(); ++i) {
    if (!present[i]) {
      arguments.push_back(surface::Argument::Missing());
      continue;
    }
    // Each given argument is passed by reference, but only a Ref gets the written value copied
    // back below. For a Ref, its current `value` is what goes in.
    const bool by_ref = py::isinstance(given[i], RefClass());
    py::object value = by_ref ? py::object(given[i].attr("value")) : given[i];
    const bool array_wanted = member != nullptr && i < member->args.size() &&
                              member->args[i].type == surface::ValueType::kTextArray;
    // An unset variable for an array the member fills: an array not dimensioned yet.
    values[i] = array_wanted && value.is_none() ? Variant(TextArray()) : ArgumentValue(value);
    arguments.push_back(surface::Argument::ByRef(&values[i]));
  }

  Variant result;
  surface::ErrorInfo error;
  Status status;
  {
    // No Python object may be touched in this block. Handlers can run during the call and take the
    // lock themselves, so holding it here would block them on other threads.
    Unlocked unlocked;  // a blocking CallFunction runs the loop in here
    status = dispatch_->Invoke(dispid, kind, arguments, &result, &error);
  }
  // Comes before the status check, so a pending interrupt takes precedence over the call's own
  // failure.
  RaisePendingInterrupt();
  if (Failed(status)) RaiseStatus(status, error, what);
  // Reached only on success: after a failed call, the caller's Refs keep their old values.
  for (size_t i = 0; i < given.size(); ++i) {
    if (present[i] && py::isinstance(given[i], RefClass())) {
      given[i].attr("value") = ResultValue(values[i]);
    }
  }
  return ResultValue(result);
}

Connection LateBound::Connect(const std::string& event, py::function handler) {
  CheckThread("connect");
  // The first connection makes the sink and later ones share it. sink_ is set only after Advise
  // succeeds, so a failed attempt leaves both members null and the next connect starts afresh.
  if (sink_ == nullptr) {
    source_ = surface::Query<surface::EventSource>(dispatch_);
    surface::Guid events_iid;
    const surface::InterfaceInfo* events =
        source_ != nullptr && Succeeded(source_->EventInterface(&events_iid))
            ? surface::FindInterface(events_iid)
            : nullptr;
    if (events == nullptr) {
      // source_ goes back to null here because the destructor releases it only when there is a
      // sink.
      if (source_ != nullptr) std::exchange(source_, nullptr)->Release();
      throw py::attribute_error("'" + ClassName() + "' raises no events");
    }
    auto* sink = surface::NewObject<EventSink, surface::Dispatch>(*events);
    uint32_t cookie = 0;
    if (Failed(source_->Advise(sink, &cookie))) {
      sink->Release();
      std::exchange(source_, nullptr)->Release();
      throw std::runtime_error("zorvanetic: the control refused the event sink");
    }
    sink_ = static_cast<EventSink*>(sink);
    cookie_ = cookie;
  }
  // The event lives inside the sink. An unknown name raises here, but the sink stays connected for
  // later calls.
  platform::Event<const SinkArguments&>* found = sink_->Find(event);
  if (found == nullptr) {
    throw py::attribute_error("'" + ClassName() + "' has no event '" + event + "'");
  }
  // handlers_ owns the handler; the returned Connection refers to it weakly, so discarding it does
  // not disconnect anything.
  return Connection(handlers_.Connect(*found, std::move(handler)));
}

py::object LateBound::Loop() {
  CheckThread("loop");
  void* out = nullptr;
  // A successful query yields a reference of its own, which the new wrapper takes over. A failed
  // one means the object has no loop, so the attribute is None.
  if (Failed(dispatch_->QueryInterface(surface::HostLoopInterface::kIid, &out))) {
    return py::none();
  }
  auto* loop = static_cast<surface::HostLoopInterface*>(out);
  return py::cast(std::unique_ptr<LateBound, DestroyOnOwnThread>(new LateBound(loop)));
}

// owner_ is empty once the cycle collector has cleared this member, which Python code can still
// meet while a cycle is being taken apart.
LateBound& BoundMember::Owner() const {
  if (!owner_) throw py::value_error("the object of this member is gone");
  return owner_.cast<LateBound&>();
}

py::object BoundMember::Call(const py::args& args, const py::kwargs& named) const {
  // Both kinds are passed because parentheses serve for a method and for a property with arguments
  // alike.
  return Owner().Invoke(dispid_, InvokeKind::kMethod | InvokeKind::kPropertyGet, args, named);
}

namespace {
// Python passes `obj.Item[1, 2]` as the tuple (1, 2), which becomes two arguments; `obj.Item[1]`
// becomes one.
py::args IndexArguments(py::handle index) {
  py::tuple tuple = py::isinstance<py::tuple>(index) ? py::reinterpret_borrow<py::tuple>(index)
                                                     : py::make_tuple(index);
  return py::reinterpret_borrow<py::args>(tuple);
}
}  // namespace

py::object BoundMember::Read(py::handle index) const {
  return Owner().Invoke(dispid_, InvokeKind::kPropertyGet, IndexArguments(index), py::kwargs());
}

void BoundMember::Write(py::handle index, py::handle value) const {
  // The new value goes last, after the indexes: `obj.Item[1, 2] = 5` invokes the member with (1,
  // 2, 5).
  py::list all(IndexArguments(index));
  all.append(value);
  const InvokeKind kind =
      py::isinstance<LateBound>(value) ? InvokeKind::kPropertyPutRef : InvokeKind::kPropertyPut;
  Owner().Invoke(dispid_, kind, py::reinterpret_borrow<py::args>(py::tuple(all)), py::kwargs());
}

// Reports the owner, so a cycle such as object, handler, stored member and back to the object can
// be found.
int BoundMember::Traverse(visitproc visit, void* arg) const {
  Py_VISIT(owner_.ptr());
  return 0;
}

void BindLateBinding(py::module_& module) {
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  // The class statement takes its `__module__` from this name, so Ref appears as belonging to
  // zorvanetic.
  scope["__name__"] = "zorvanetic";
  py::exec(kRefClass, scope);
  RefClass() = scope["Ref"];
  module.attr("Ref") = RefClass();

  py::class_<LateBound, std::unique_ptr<LateBound, DestroyOnOwnThread>>(
      module, "LateBoundObject", CycleCollected<LateBound>(),
      "An object made by CreateObject: its members are reached by name through its "
      "dispatch interface, its events through connect(name, handler).")
      .def("__getattr__",
           [](py::object self, const std::string& name) {
             // Python calls __getattr__ only after the normal lookup fails, so `connect` and
             // `loop` hide members of the object with those names.
             return self.cast<LateBound&>().GetAttribute(self, name);
           })
      .def("__setattr__", &LateBound::SetAttribute)
      .def("connect", &LateBound::Connect, py::arg("event"), py::arg("handler"),
           "Calls handler(...) with the event's arguments each time the object raises the "
           "event named `event`. Returns a Connection.")
      .def_property_readonly("loop", &LateBound::Loop,
                             "The control's loop: loop.Run() until loop.Stop(), loop.DoEvents() "
                             "for one pass. None for a class that is not a control.")
      .def("__dir__", &LateBound::MemberNames)
      .def("__repr__",
           [](const LateBound& o) { return "<zorvanetic late-bound " + o.ClassName() + ">"; });

  py::class_<BoundMember>(module, "LateBoundMember", CycleCollected<BoundMember>(),
                          "A member of a late-bound object that takes arguments.")
      .def("__call__", &BoundMember::Call)
      .def("__getitem__", &BoundMember::Read)
      .def("__setitem__", &BoundMember::Write)
      .def("__repr__", [](const BoundMember& m) { return "<zorvanetic member " + m.Name() + ">"; });

  module.def(
      "CreateObject",
      [](const std::string& prog_id) {
        // There is no wrapper yet whose CheckThread would do this, so the queue for this thread is
        // emptied here.
        HandedOver::DestroyThisThreads();
        void* out = nullptr;
        Status status = surface::CreateObject(prog_id, surface::Dispatch::kIid, &out);
        // A registry failure is reported with the library's own number and text; other failures
        // carry the raw status and the identifier asked for.
        if (status == Status::kRegistryFailure) {
          ThrowLibraryError(static_cast<int>(ErrorCode::kRegistryFailure),
                            std::string(DescribeError(ErrorCode::kRegistryFailure)), "Zorvanetic");
        }
        if (Failed(status)) {
          ThrowLibraryError(static_cast<int>(status), "Cannot create object " + prog_id,
                            "Zorvanetic");
        }
        // The wrapper takes over the reference in `out`, and the calling thread becomes the one it
        // belongs to.
        return std::unique_ptr<LateBound, DestroyOnOwnThread>(
            new LateBound(static_cast<surface::Dispatch*>(out)));
      },
      py::arg("prog_id"),
      "Creates an object by its programmatic identifier (\"Zorvanetic.RpcClientSU\", ...) "
      "through the registry ($ZORVANETIC_REGISTRY, else the user's) and the library "
      "file's entry points.");
}

}  // namespace zorvanetic::python
