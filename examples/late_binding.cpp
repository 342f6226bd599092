// Late binding: an RPCDataClass made by its programmatic identifier and used through its
// dispatch interface alone, as a host without the C++ headers of the classes would.
// CreateObject finds the class in the registry: when the class is not registered yet
// (status kClassNotAvailable), the program registers the library it is linked with, as
// `zorvanetic-typelib --register FILE` does, and tries once more. Prints "Qty=3".
// Then a server control made the same way lends its HostLoop interface, through which
// such a host runs the event loop; one pass of it here.
#include <cstdint>
#include <iostream>

#include "zorvanetic/surface/interfaces/host_loop_interface.h"
#include "zorvanetic/surface/runtime/create_object.h"
#include "zorvanetic/surface/runtime/dispatch.h"
#include "zorvanetic/surface/runtime/entry_points.h"

using namespace zorvanetic;
using namespace zorvanetic::surface;

// Calls `member` of `object` with `args`; false, with the error said, when it failed.
bool Call(Dispatch* object, const char* member, std::span<Argument> args, Variant* result) {
  int32_t dispid = 0;
  if (Failed(object->GetIDsOfNames(member, &dispid))) {
    std::cerr << "no member " << member << "\n";
    return false;
  }
  ErrorInfo error;
  if (Failed(object->Invoke(dispid, InvokeKind::kMethod, args, result, &error))) {
    std::cerr << member << ": " << error.number << " " << error.description << "\n";
    return false;
  }
  return true;
}

int main() {
  Dispatch* record = nullptr;
  Status status =
      CreateObject("Zorvanetic.RPCDataClass", Dispatch::kIid, reinterpret_cast<void**>(&record));
  if (status == Status::kClassNotAvailable) {
    // Not registered (or the file it was registered from has gone): register it.
    if (DllRegisterServer() != 0) {
      std::cerr << "cannot register the library\n";
      return 1;
    }
    status =
        CreateObject("Zorvanetic.RPCDataClass", Dispatch::kIid, reinterpret_cast<void**>(&record));
  }
  if (Failed(status) || record == nullptr) {
    std::cerr << "CreateObject failed: " << static_cast<int32_t>(status) << "\n";
    return 1;
  }

  Variant name("Qty"), value(int32_t{3});
  Argument set_args[] = {Argument::ByRef(&name), Argument::ByRef(&value)};
  Variant read;
  Argument get_args[] = {Argument::ByRef(&name)};
  const bool ok = Call(record, "SetParameterValue", set_args, nullptr) &&
                  Call(record, "GetParameterValue", get_args, &read);
  if (ok) std::cout << name.AsText() << "=" << read.AsText() << "\n";
  record->Release();
  if (!ok) return 1;

  Dispatch* server = nullptr;
  if (Failed(CreateObject("Zorvanetic.RpcServerMU", Dispatch::kIid,
                          reinterpret_cast<void**>(&server)))) {
    return 1;
  }
  Dispatch* loop = nullptr;  // HostLoopInterface derives from Dispatch alone
  server->QueryInterface(HostLoopInterface::kIid, reinterpret_cast<void**>(&loop));
  int32_t do_events = 0;
  loop->GetIDsOfNames("DoEvents", &do_events);  // "Run" runs until a sink calls "Stop"
  const bool ran = !Failed(loop->Invoke(do_events, InvokeKind::kMethod, {}, nullptr, nullptr));
  loop->Release();
  server->Release();
  return ran ? 0 : 1;
}
