/*
 * Supplies the class objects through which callers create the client, the server and the call
 * record. NewClassObject picks a ClassObject by class id, and its CreateInstance runs the matching
 * maker function and asks the new object for the wanted interface. The client and the server are
 * built on the shared HostLoop, while the record needs no loop.
 */
#include "surface/runtime/class_objects.h"

#include "surface/interfaces/objects.h"
#include "surface/runtime/module.h"
#include "zorvanetic/record/rpc_data_class.h"
#include "zorvanetic/surface/interfaces/wrap.h"
#include "zorvanetic/surface/runtime/com_object.h"
#include "zorvanetic/surface/runtime/host_loop.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::surface {
namespace {

using NewFn = Unknown* (*)();

Unknown* NewClient() { return NewRpcClientSU(HostLoop()); }
Unknown* NewServer() { return NewRpcServerMU(HostLoop()); }
Unknown* NewRecord() { return WrapRecord(std::make_shared<RPCDataClass>()); }

// The maker is a template argument, so one class body serves the three classes and its objects
// hold no data.
template <NewFn kNew>
class ClassObject final : public ComImpl<ClassFactory> {
 public:
  Status CreateInstance(const Guid& iid, void** out) override {
    if (out == nullptr) return Status::kInvalidArgument;
    *out = nullptr;
    try {
      Unknown* object = kNew();
      Status status = object->QueryInterface(iid, out);
      // Gives up the creation reference. After a successful QueryInterface, *out holds its own
      // reference and keeps the object alive; after a failure this release lets the object go.
      object->Release();
      return status;
    } catch (...) {
      // Exceptions must not cross this interface, so a maker that throws is reported as a Status.
      return Status::kUnexpected;
    }
  }
  // Locks count for the whole library, whichever class object took them.
  Status LockServer(bool lock) override {
    if (lock) {
      module::Lock();
    } else if (module::Locks() > 0) {
      // An unlock without a matching lock is ignored, which keeps the count from dropping below
      // zero.
      module::Unlock();
    }
    return Status::kOk;
  }
};

}  // namespace

ClassFactory* NewClassObject(const Guid& clsid) {
  if (clsid == ids::kRpcClientSU) return NewObject<ClassObject<&NewClient>, ClassFactory>();
  if (clsid == ids::kRpcServerMU) return NewObject<ClassObject<&NewServer>, ClassFactory>();
  if (clsid == ids::kRPCDataClass) return NewObject<ClassObject<&NewRecord>, ClassFactory>();
  return nullptr;
}

}  // namespace zorvanetic::surface
