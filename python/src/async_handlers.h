#pragma once

#include <pybind11/pybind11.h>

namespace zorvanetic::python {

// A handler that is an `async def` returned a coroutine: it runs as a task of the
// asyncio loop the EventLoop is attached to (zorvanetic.aio), which answers when done.
void StartAsyncHandler(const pybind11::object& coroutine);

}  // namespace zorvanetic::python
