#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/surface/runtime/class_factory.h"
#include "zorvanetic/surface/runtime/com_object.h"
#include "zorvanetic/surface/runtime/dispatch.h"
#include "zorvanetic/surface/runtime/entry_points.h"
#include "zorvanetic/surface/typelib/type_library.h"

namespace zorvanetic {
// Readable values in test failures.
void PrintTo(const Variant& value, std::ostream* out);
}  // namespace zorvanetic

namespace zorvanetic::testing {

using surface::Argument;
using surface::Dispatch;
using surface::ErrorInfo;
using surface::Guid;
using surface::InvokeKind;
using surface::Status;

// A counted interface reference that releases on scope exit.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  explicit Ref(void* p) : p_(static_cast<T*>(p)) {}
  ~Ref() { reset(); }
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// The library file loaded with dlopen by path, as a host program loads it: every
// object comes from the file's own copy of the code, reached by its entry points.
class LibraryHost {
 public:
  LibraryHost();  // loads ZV_LIBRARY_PATH; fails the test when it cannot
  void* handle() const { return handle_; }

  surface::DllGetClassObjectFn get_class_object = nullptr;
  surface::DllCanUnloadNowFn can_unload_now = nullptr;
  surface::DllRegisterServerFn register_server = nullptr;
  surface::DllUnregisterServerFn unregister_server = nullptr;

  Ref<surface::ClassFactory> ClassObject(const Guid& clsid);
  // A new object of a creatable class through its class object.
  Ref<Dispatch> Create(const Guid& clsid);

 private:
  void* handle_ = nullptr;
};

inline constexpr InvokeKind kGet = InvokeKind::kPropertyGet;
inline constexpr InvokeKind kPut = InvokeKind::kPropertyPut;
inline constexpr InvokeKind kMethod = InvokeKind::kMethod;

// The result of one late-bound call.
struct CallResult {
  Status status = Status::kOk;
  Variant value;
  ErrorInfo error;
};

// Invoke by dispatch id; `args` in declared order.
CallResult Call(Dispatch* object, int32_t dispid, InvokeKind kind, std::vector<Argument> args = {});
// Invoke by name: the dispatch id comes from GetIDsOfNames.
CallResult CallByName(Dispatch* object, const std::string& name, InvokeKind kind,
                      std::vector<Argument> args = {});

// The dispatch interface of an object in a Variant (counted).
Ref<Dispatch> DispatchOf(const Variant& value);

// Writes property `name` of `object` through Invoke.
Status Put(Dispatch* object, const char* name, Variant value);
// Has a server control listen on a port nothing else uses; returns the port (0: none).
int32_t ListenOnUnusedPort(Dispatch* server);

// An event sink a host hands to a control: records every event by dispatch id,
// and runs an optional handler with the event's arguments.
class RecordingSink : public surface::ComImpl<Dispatch> {
 public:
  struct Event {
    int32_t dispid;
    std::vector<Variant> args;
  };
  using Handler = std::function<void(int32_t dispid, std::span<Argument> args)>;

  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  // After its handler, Invoke fails with `status` and `error` instead of succeeding.
  void FailWith(Status status, ErrorInfo error = {}) {
    failure_ = status;
    failure_error_ = std::move(error);
  }
  const std::vector<Event>& events() const { return events_; }

  Status GetTypeInfo(const surface::InterfaceInfo**) override { return Status::kNoInterface; }
  Status GetIDsOfNames(std::string_view, int32_t*) override { return Status::kMemberNotFound; }
  Status Invoke(int32_t dispid, InvokeKind kind, std::span<Argument> args, Variant* result,
                ErrorInfo* error) override;

 private:
  std::vector<Event> events_;
  Handler handler_;
  Status failure_ = Status::kOk;
  ErrorInfo failure_error_;
};

// A new sink, as a host makes one for a control's events.
inline Ref<RecordingSink> NewSink() {
  return Ref<RecordingSink>(surface::NewObject<RecordingSink, RecordingSink>());
}

}  // namespace zorvanetic::testing
