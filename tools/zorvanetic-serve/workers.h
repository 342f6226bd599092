#pragma once

#include <cstdint>
#include <functional>

#include "serve_options.h"

namespace zorvanetic::serve_tool {

// What one worker runs: serve on `port`, sharing it with the other workers, and call
// `listening` once it listens. Returns the worker's exit status.
using WorkerMain = std::function<int(int32_t port, const std::function<void()>& listening)>;

// Runs `options.processes` workers, each `worker` in a process of its own on the one
// port (the system's choice for port 0) or on the listening sockets handed over (each
// worker takes its own copy of them), then calls `listening` with the port once all
// listen. SIGINT or SIGTERM calls `stopping`, stops every worker and returns 0; a
// worker that cannot listen, or one that dies, stops the others and returns 1. Call it
// with SIGINT and SIGTERM blocked and no other thread running.
int RunWorkers(const ServeOptions& options, const WorkerMain& worker,
               const std::function<void(int32_t port)>& listening,
               const std::function<void()>& stopping);

}  // namespace zorvanetic::serve_tool
