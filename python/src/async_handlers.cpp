#include "async_handlers.h"

namespace zorvanetic::python {

void StartAsyncHandler(const pybind11::object& coroutine) {
  pybind11::module_::import("zorvanetic.aio").attr("_start_handler")(coroutine);
}

}  // namespace zorvanetic::python
