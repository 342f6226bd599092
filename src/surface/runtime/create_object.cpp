#include "zorvanetic/surface/runtime/create_object.h"

#include <dlfcn.h>

#include "surface/runtime/registry.h"
#include "zorvanetic/surface/runtime/class_factory.h"
#include "zorvanetic/surface/runtime/entry_points.h"

namespace zorvanetic::surface {

Status CreateObject(std::string_view prog_id, const Guid& iid, void** out) {
  if (out == nullptr) return Status::kInvalidArgument;
  *out = nullptr;
  RegistryContents contents;
  try {
    contents = Registry().Read();
  } catch (...) {
    return Status::kRegistryFailure;
  }
  // Two lookups are chained: "progid <name>" gives the class id text, and "class <id>" gives the
  // library path. A missing record or value, or an id that does not parse, ends in
  // kClassNotAvailable.
  const RegistryRecord* prog = contents.Find("progid " + std::string(prog_id));
  std::optional<std::string> clsid_text = prog ? prog->Value("class") : std::nullopt;
  std::optional<Guid> clsid = clsid_text ? Guid::Parse(*clsid_text) : std::nullopt;
  if (!clsid) return Status::kClassNotAvailable;
  // The key is built from the parsed id, so it uses the form ToString writes, however the text was
  // spelled in the first record.
  const RegistryRecord* record = contents.Find("class " + clsid->ToString());
  std::optional<std::string> server = record ? record->Value("inproc-server") : std::nullopt;
  if (!server) return Status::kClassNotAvailable;

  // The file stays loaded: objects it made may outlive this call.
  void* handle = dlopen(server->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Status::kClassNotAvailable;
  auto get_class_object = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (get_class_object == nullptr) return Status::kClassNotAvailable;

  void* factory_out = nullptr;
  auto status = static_cast<Status>(get_class_object(&*clsid, &ClassFactory::kIid, &factory_out));
  if (Failed(status)) return status;
  auto* factory = static_cast<ClassFactory*>(factory_out);
  status = factory->CreateInstance(iid, out);
  // The factory is no longer needed whether or not CreateInstance succeeded; a created object has
  // its own reference.
  factory->Release();
  return status;
}

}  // namespace zorvanetic::surface
