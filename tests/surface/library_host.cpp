/*
 * Loads the library at run time and drives its objects as an outside host would, through the entry
 * points and the dispatch interface. Create asks ClassObject for the factory and the factory for
 * an object; CallByName then turns a member name into an id and passes it to Call, which gathers
 * status, value and error in one result. RecordingSink works the other way round, receiving the
 * events a control raises and keeping them for the test to inspect.
 */
#include "surface/library_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support/raw_socket.h"

namespace zorvanetic {

// GoogleTest finds this by argument-dependent lookup when it prints a Variant in a failed check.
void PrintTo(const Variant& value, std::ostream* out) {
  try {
    *out << "kind " << static_cast<int>(value.Kind()) << " \"" << TextForm(value) << "\"";
  } catch (...) {
    *out << "kind " << static_cast<int>(value.Kind());
  }
}

}  // namespace zorvanetic

namespace zorvanetic::testing {

LibraryHost::LibraryHost() {
  // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL keeps the
  // library's symbols out of the lookup for libraries loaded afterwards.
  handle_ = dlopen(ZV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "cannot load " << ZV_LIBRARY_PATH << ": " << dlerror();
    return;
  }
  get_class_object =
      reinterpret_cast<surface::DllGetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
  can_unload_now = reinterpret_cast<surface::DllCanUnloadNowFn>(dlsym(handle_, "DllCanUnloadNow"));
  register_server =
      reinterpret_cast<surface::DllRegisterServerFn>(dlsym(handle_, "DllRegisterServer"));
  unregister_server =
      reinterpret_cast<surface::DllUnregisterServerFn>(dlsym(handle_, "DllUnregisterServer"));
  EXPECT_NE(get_class_object, nullptr);
  EXPECT_NE(can_unload_now, nullptr);
  EXPECT_NE(register_server, nullptr);
  EXPECT_NE(unregister_server, nullptr);
}

// Returns an empty Ref on failure without recording a test failure, so the caller must check it.
// Negative statuses are the failures.
Ref<surface::ClassFactory> LibraryHost::ClassObject(const Guid& clsid) {
  void* out = nullptr;
  if (get_class_object == nullptr) return {};
  int32_t status = get_class_object(&clsid, &surface::ClassFactory::kIid, &out);
  if (status < 0) return {};
  return Ref<surface::ClassFactory>(out);
}

// The factory is released on return; the object does not need the caller to hold it.
Ref<Dispatch> LibraryHost::Create(const Guid& clsid) {
  Ref<surface::ClassFactory> factory = ClassObject(clsid);
  if (!factory) return {};
  void* out = nullptr;
  if (surface::Failed(factory->CreateInstance(Dispatch::kIid, &out))) return {};
  return Ref<Dispatch>(out);
}

CallResult Call(Dispatch* object, int32_t dispid, InvokeKind kind, std::vector<Argument> args) {
  CallResult r;
  r.status = object->Invoke(dispid, kind, args, &r.value, &r.error);
  return r;
}

CallResult CallByName(Dispatch* object, const std::string& name, InvokeKind kind,
                      std::vector<Argument> args) {
  int32_t dispid = 0;
  CallResult r;
  r.status = object->GetIDsOfNames(name, &dispid);
  // A failed lookup returns here with its own status and nothing invoked, so the status alone does
  // not tell which of the two steps failed.
  if (surface::Failed(r.status)) return r;
  return Call(object, dispid, kind, std::move(args));
}

Ref<Dispatch> DispatchOf(const Variant& value) {
  return Ref<Dispatch>(surface::InterfaceOf<Dispatch>(value));
}

Status Put(Dispatch* object, const char* name, Variant value) {
  return CallByName(object, name, kPut, {Argument::ByValue(std::move(value))}).status;
}

// Another process can take the port between UnusedPort and WaitRequest, so a failed listen is
// tried again with a new port, five times at most. After that the test is marked failed and 0 is
// returned.
int32_t ListenOnUnusedPort(Dispatch* server) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    int32_t port = UnusedPort();
    EXPECT_EQ(Put(server, "ServerListeningPort", Variant(port)), Status::kOk);
    if (CallByName(server, "WaitRequest", kMethod).status == Status::kOk) return port;
  }
  ADD_FAILURE() << "no port to listen on";
  return 0;
}

Status RecordingSink::Invoke(int32_t dispid, InvokeKind, std::span<Argument> args, Variant*,
                             ErrorInfo* error) {
  Event event{dispid, {}};
  // The arguments are read and the event stored before the handler runs, so an event counts even
  // if the handler throws, and it shows the values as they arrived.
  for (const Argument& a : args) event.args.push_back(a.Get());
  events_.push_back(std::move(event));
  if (handler_) handler_(dispid, args);
  // The handler has run even when the sink is set to fail; error details are filled in only for a
  // failure status.
  if (error != nullptr && surface::Failed(failure_)) *error = failure_error_;
  return failure_;
}

}  // namespace zorvanetic::testing
