// zorvanetic-serve: an echo server on RpcServerMU, for trying clients out.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "echo_host.h"
#include "serve_options.h"
#include "shared_lock.h"
#include "workers.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace {

// SIGINT and SIGTERM are blocked in every thread and taken by one waiting thread,
// which asks the loop to stop: no work at all happens in a signal handler.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Serves on `port` until SIGINT or SIGTERM; `listening` is called once it listens.
int Serve(const zorvanetic::serve_tool::ServeOptions& options, int32_t port, bool reuse_port,
          const std::function<void(int32_t bound_port)>& listening,
          zorvanetic::serve_tool::SharedLock* log_lock = nullptr) {
  zorvanetic::platform::EventLoop loop;
  zorvanetic::RpcServerMU server(loop);
  zorvanetic::serve_tool::EchoHost host(loop, server, options, log_lock);
  server.SetServerListeningPort(port);
  server.SetReusePort(reuse_port);
  server.SetMaxMessageBytes(options.max_message_bytes);
  server.SetIdleTimeOut(options.idle_timeout);
  try {
    server.WaitRequest();
  } catch (const zorvanetic::Error& e) {
    std::fprintf(stderr, "zorvanetic-serve: cannot listen on port %d: %s (%d)\n", port,
                 e.Description().c_str(), e.Number());
    return 1;
  }
  listening(server.BoundPort());

  std::thread signal_waiter([&loop] {
    const sigset_t set = StopSignals();
    int signal_number = 0;
    sigwait(&set, &signal_number);
    loop.Post([&loop] { loop.Stop(); });
  });
  loop.Run();
  signal_waiter.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A log reader that goes away makes writes fail with EPIPE instead of ending the server.
  signal(SIGPIPE, SIG_IGN);
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  int exit_status = 0;
  auto options = zorvanetic::serve_tool::ReadCommandLine(argc, argv, &exit_status);
  if (!options) return exit_status;
  if (options->processes > 1) {
    zorvanetic::serve_tool::SharedLock log_lock;  // made before the workers are forked
    return zorvanetic::serve_tool::RunWorkers(
        *options, [&](int32_t port, const std::function<void()>& listening) {
          return Serve(
              *options, port, true, [&listening](int32_t) { listening(); }, &log_lock);
        });
  }
  return Serve(*options, options->port, false, [](int32_t bound_port) {
    std::printf("listening on port %d\n", bound_port);
    std::fflush(stdout);
  });
}
