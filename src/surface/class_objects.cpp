/*
 * Maps a class identifier to a factory that builds the matching adapter. NewClassObject picks the
 * ClassObject instantiation, or returns null for an unknown identifier; its CreateInstance builds
 * an adapter through Make and asks it for the interface the caller wants.
 */
#include "surface/class_objects.h"

#include "surface/module.h"
#include "surface/rpc_client_su_adapter.h"
#include "surface/rpc_data_class_adapter.h"
#include "surface/rpc_server_mu_adapter.h"
#include "zorvanetic/surface/com_object.h"
#include "zorvanetic/surface/host_loop.h"
#include "zorvanetic/surface/ids.h"

namespace zorvanetic::surface {
namespace {

template <typename Adapter>
std::shared_ptr<Adapter> Make() {
  // Decided at compile time: an adapter that can be built from an event loop gets HostLoop(), the
  // others are default-built.
  if constexpr (std::is_constructible_v<Adapter, platform::EventLoop&>) {
    return std::make_shared<Adapter>(HostLoop());
  } else {
    return std::make_shared<Adapter>();
  }
}

template <typename Adapter>
class ClassObject final : public ComImpl<ClassFactory> {
 public:
  Status CreateInstance(const Guid& iid, void** out) override {
    if (out == nullptr) return Status::kInvalidArgument;
    *out = nullptr;
    try {
      std::shared_ptr<Adapter> object = Make<Adapter>();
      return object->QueryInterface(iid, out);
    } catch (...) {
      // No exception may cross the interface, so a failed construction becomes a status, with *out
      // already null.
      return Status::kUnexpected;
    }
  }
  // Locks count for the whole library, whichever class object took them.
  Status LockServer(bool lock) override {
    if (lock) {
      module::Lock();
    } else if (module::Locks() > 0) {
      // A surplus unlock changes nothing and still returns kOk.
      module::Unlock();
    }
    return Status::kOk;
  }
};

}  // namespace

ClassFactory* NewClassObject(const Guid& clsid) {
  if (clsid == ids::kRpcClientSU) return NewObject<ClassObject<RpcClientSUAdapter>, ClassFactory>();
  if (clsid == ids::kRpcServerMU) return NewObject<ClassObject<RpcServerMUAdapter>, ClassFactory>();
  if (clsid == ids::kRPCDataClass) {
    return NewObject<ClassObject<RPCDataClassAdapter>, ClassFactory>();
  }
  return nullptr;
}

}  // namespace zorvanetic::surface
