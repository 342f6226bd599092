#pragma once

#include "zorvanetic/surface/typelib/type_library.h"

// The member table of each interface, defined beside the interface it describes;
// the type library lists them in its own order.
namespace zorvanetic::surface {

extern const InterfaceInfo kRpcClientSUInterface;
extern const InterfaceInfo kRpcClientSUEvents;
extern const InterfaceInfo kRpcServerMUInterface;
extern const InterfaceInfo kRpcServerMUEvents;
extern const InterfaceInfo kRPCDataClassInterface;
extern const InterfaceInfo kObjElementInterface;
extern const InterfaceInfo kObjCollectionInterface;
extern const InterfaceInfo kHostLoopInterface;

}  // namespace zorvanetic::surface
