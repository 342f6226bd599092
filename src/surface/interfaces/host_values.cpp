/*
 * Turns native elements, collections and call records into their dispatch faces on the way to a
 * host, and passes other values through unchanged.
 */
#include "surface/interfaces/host_values.h"

#include "zorvanetic/surface/interfaces/wrap.h"
#include "zorvanetic/surface/runtime/com_object.h"

namespace zorvanetic::surface {
namespace {

// The variant must hold the face before Release gives up the reference that the Wrap function
// returned.
Variant Face(Unknown* face) {
  Variant out(ObjectOf(face));
  if (face != nullptr) face->Release();
  return out;
}

}  // namespace

Variant HostValue(const Variant& value) {
  if (!value.IsObject() || !value.AsObject()) return value;
  const ObjectRef& object = value.AsObject();
  // An object that is already a face goes out as it is, not wrapped again.
  if (dynamic_cast<Unknown*>(object.get()) != nullptr) return value;
  if (auto element = std::dynamic_pointer_cast<ObjElement>(object)) {
    return Face(WrapElement(element));
  }
  if (auto collection = std::dynamic_pointer_cast<ObjCollection>(object)) {
    return Face(WrapCollection(collection));
  }
  if (auto record = std::dynamic_pointer_cast<RPCDataClass>(object)) {
    return Face(WrapRecord(record));
  }
  return value;
}

Variant HostValue(ObjElementRef element) { return Face(WrapElement(std::move(element))); }

}  // namespace zorvanetic::surface
