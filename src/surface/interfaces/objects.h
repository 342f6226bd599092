#pragma once

#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/surface/runtime/unknown.h"

// The controls as hosts get them, each a counted reference through its default
// interface (the call record and the collection: zorvanetic/surface/interfaces/wrap.h).
namespace zorvanetic::surface {

Unknown* NewRpcClientSU(platform::EventLoop& loop);
Unknown* NewRpcServerMU(platform::EventLoop& loop);

}  // namespace zorvanetic::surface
