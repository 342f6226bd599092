// zorvanetic-serve: an echo server on RpcServerMU, for trying clients out.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "echo_host.h"
#include "loop_threads.h"
#include "serve_options.h"
#include "service_manager.h"
#include "shared_lock.h"
#include "stats.h"
#include "workers.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace {

using zorvanetic::serve_tool::ServeOptions;

// SIGINT and SIGTERM are blocked in every thread and taken by the supervising thread,
// which asks the loops to stop: no work at all happens in a signal handler.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Starts listening: on `port`, or on each of `descriptors` (sockets the service manager
// handed over).
bool Listen(const std::vector<int>& descriptors, int32_t port, bool reuse_port,
            std::vector<std::unique_ptr<zorvanetic::RpcServerMU>>& servers) {
  try {
    if (descriptors.empty()) {
      servers[0]->SetServerListeningPort(port);
      servers[0]->SetReusePort(reuse_port);
      servers[0]->WaitRequest();
      return true;
    }
    for (size_t i = 0; i < servers.size(); ++i) servers[i]->WaitRequestOn(descriptors[i]);
    return true;
  } catch (const zorvanetic::Error& e) {
    if (descriptors.empty()) {
      std::fprintf(stderr, "zorvanetic-serve: cannot listen on port %d: %s (%d)\n", port,
                   e.Description().c_str(), e.Number());
    } else {
      std::fprintf(stderr,
                   "zorvanetic-serve: cannot serve the listening socket handed over: %s (%d)\n",
                   e.Description().c_str(), e.Number());
    }
    return false;
  }
}

// The sockets handed over, for loop `thread`: the first takes them, each other loop a
// copy of its own (the control it gives them to closes them). Empty when a copy fails.
std::vector<int> DescriptorsFor(const ServeOptions& options, int thread) {
  if (thread == 1) return options.listening_descriptors;
  std::vector<int> copies;
  for (int fd : options.listening_descriptors) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
      std::perror("zorvanetic-serve: cannot share the listening socket handed over");
      for (int made : copies) ::close(made);
      return {};
    }
    copies.push_back(copy);
  }
  return copies;
}

// For the tests only: ZORVANETIC_SERVE_TEST_FAULT_THREAD=N makes loop N stop by itself once
// it has answered its first call, as a loop thread that fails does. 0 when not set.
int TestFaultThread() {
  const char* value = std::getenv("ZORVANETIC_SERVE_TEST_FAULT_THREAD");
  return value == nullptr ? 0 : std::atoi(value);
}

// One loop (`thread` of options.threads) on its own thread: makes its servers and hosts,
// listens on `port` and serves until the loop is stopped.
int ServeLoop(const ServeOptions& options, int thread, int32_t port, bool reuse_port,
              zorvanetic::serve_tool::LoopSlot& slot, std::string* fault,
              zorvanetic::serve_tool::SharedLock* log_lock) {
  zorvanetic::platform::EventLoop loop;
  // Goes before the loop does, whichever way this returns.
  struct Leave {
    zorvanetic::serve_tool::LoopSlot& slot;
    ~Leave() { slot.Leaving(); }
  } leave{slot};
  const std::vector<int> descriptors = DescriptorsFor(options, thread);
  if (descriptors.size() != options.listening_descriptors.size()) return 1;
  const size_t count = std::max<size_t>(1, descriptors.size());
  std::vector<std::unique_ptr<zorvanetic::RpcServerMU>> servers;
  std::vector<const zorvanetic::RpcServerMU*> watched;
  for (size_t i = 0; i < count; ++i) {
    servers.push_back(std::make_unique<zorvanetic::RpcServerMU>(loop));
    servers.back()->SetMaxMessageBytes(options.max_message_bytes);
    servers.back()->SetMaxHeldBytes(options.max_held_bytes);
    servers.back()->SetIdleTimeOut(options.idle_timeout);
    servers.back()->SetAllowedClients(options.allow);  // checked with the command line
    servers.back()->SetMaxConnectionsPerAddress(options.max_connections_per_address);
    if (!options.tls_cert.empty()) {  // checked with the command line
      servers.back()->SetTls({options.tls_cert, options.tls_key, options.tls_client_ca});
    }
    watched.push_back(servers.back().get());
  }
  // Declared after the servers, so that the hosts go first.
  std::vector<std::unique_ptr<zorvanetic::serve_tool::EchoHost>> hosts;
  for (auto& server : servers) {
    hosts.push_back(
        std::make_unique<zorvanetic::serve_tool::EchoHost>(loop, *server, options, log_lock));
  }
  std::optional<zorvanetic::serve_tool::StatsReporter> stats;
  if (options.stats_interval > 0) {
    stats.emplace(loop, watched, options.stats_interval, options.threads > 1 ? thread : 0);
  }
  if (TestFaultThread() == thread) {
    // Added after the host's handler, so it runs once the answer has gone.
    servers[0]->FunctionRequested.Add([&loop, fault](int16_t&) {
      *fault = "the test fault asked by ZORVANETIC_SERVE_TEST_FAULT_THREAD";
      loop.Stop();
    });
  }
  if (!Listen(descriptors, port, reuse_port, servers)) return 1;
  slot.Listening(loop, servers[0]->BoundPort());
  loop.Run();
  if (stats) stats->Final();
  return 0;
}

// Serves from options.threads loops until SIGINT or SIGTERM; `listening` is called once
// all listen, `stopping` once they are told to stop.
int Serve(const ServeOptions& options, int32_t port, bool reuse_port,
          const std::function<void(int32_t bound_port)>& listening,
          const std::function<void()>& stopping,
          zorvanetic::serve_tool::SharedLock* log_lock = nullptr) {
  return zorvanetic::serve_tool::RunLoopThreads(
      options.threads, port,
      [&](int thread, int32_t shared_port, zorvanetic::serve_tool::LoopSlot& slot,
          std::string* fault) {
        return ServeLoop(options, thread, shared_port, reuse_port || options.threads > 1, slot,
                         fault, log_lock);
      },
      listening, stopping);
}

}  // namespace

int main(int argc, char** argv) {
  // A log reader that goes away makes writes fail with EPIPE instead of ending the server.
  signal(SIGPIPE, SIG_IGN);
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // Taken before anything else, so that no program started later inherits them.
  std::vector<int> handed_over = zorvanetic::serve_tool::TakeListeningDescriptors();
  const zorvanetic::serve_tool::ServiceNotifier notifier;
  int exit_status = 0;
  auto options =
      zorvanetic::serve_tool::ReadCommandLine(argc, argv, std::move(handed_over), &exit_status);
  if (!options) return exit_status;

  const auto listening = [&notifier](int32_t bound_port) {
    std::printf("listening on port %d\n", bound_port);
    std::fflush(stdout);
    notifier.Notify("READY=1\nSTATUS=listening on port " + std::to_string(bound_port));
  };
  const auto stopping = [&notifier] { notifier.Notify("STOPPING=1\nSTATUS=stopping"); };
  if (options->processes > 1) {
    zorvanetic::serve_tool::SharedLock log_lock;  // made before the workers are forked
    const auto quiet = [] {};
    return zorvanetic::serve_tool::RunWorkers(
        *options,
        [&](int32_t port, const std::function<void()>& worker_listening) {
          return Serve(
              *options, port, true, [&worker_listening](int32_t) { worker_listening(); }, quiet,
              &log_lock);
        },
        listening, stopping);
  }
  return Serve(*options, options->port, false, listening, stopping);
}
