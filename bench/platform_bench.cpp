// Measures what the platform layer costs while it waits and per socket event.
//   WaitUntil over a 3 s wait: CPU time used, as a share of one core.
//   One DataArrival round trip on a connection, with 10 and with 10,000 other
//   idle connections open (the cost must not grow with the count).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/socket/socket.h"
#include "zorvanetic/platform/timer.h"

namespace {

using zorvanetic::platform::EventLoop;
using zorvanetic::platform::Socket;
using zorvanetic::platform::Timer;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Arg 1: the wait runs inside a handler of Run() that has called Stop() first;
// the wait must go on blocking, not spin, until its condition holds.
void BM_WaitUntilCpuOverThreeSeconds(benchmark::State& state) {
  const bool stop_first = state.range(0) != 0;
  for (auto _ : state) {
    EventLoop loop;
    Timer timer(loop);
    bool done = false;
    timer.Tick.Add([&] { done = true; });
    timer.SetInterval(3000);
    double cpu = 0;
    double wall = 0;
    auto wait = [&] {
      if (stop_first) loop.Stop();
      double cpu_before = CpuSeconds();
      auto wall_before = std::chrono::steady_clock::now();
      timer.SetEnabled(true);
      loop.WaitUntil([&] { return done; });
      cpu = CpuSeconds() - cpu_before;
      wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    };
    if (stop_first) {
      loop.Post(wait);
      loop.Run();
    } else {
      wait();
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["wall_s"] = wall;
  }
}
BENCHMARK(BM_WaitUntilCpuOverThreeSeconds)
    ->ArgName("stop_first")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A child process that opens `count` plain connections to 127.0.0.1:port and keeps
// them idle until the parent closes the stop pipe.
class IdlePeers {
 public:
  IdlePeers() {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child[1]);
      close(from_child[0]);
      RunChild(to_child[0], from_child[1]);
    }
    close(to_child[0]);
    close(from_child[1]);
    command_ = to_child[1];
    reply_ = from_child[0];
  }
  ~IdlePeers() {
    close(command_);
    close(reply_);
    waitpid(pid_, nullptr, 0);
  }
  // Asks for `count` connections to `port`; returns once they are all made.
  void Open(uint16_t port, int count) {
    int request[2] = {port, count};
    if (write(command_, request, sizeof request) != sizeof request) std::abort();
  }
  bool WaitOpened() {
    char byte;
    return read(reply_, &byte, 1) == 1;
  }

 private:
  [[noreturn]] static void RunChild(int command, int reply) {
    RaiseDescriptorLimit();
    int request[2];
    std::vector<int> fds;
    while (read(command, request, sizeof request) == sizeof request) {
      for (int fd : fds) close(fd);
      fds.clear();
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(request[0]));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      for (int i = 0; i < request[1]; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) break;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
          close(fd);
          break;
        }
        fds.push_back(fd);
      }
      char byte = 1;
      if (write(reply, &byte, 1) != 1) break;
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int command_ = -1;
  int reply_ = -1;
};

IdlePeers* peers = nullptr;

void BM_DataArrivalRoundTrip(benchmark::State& state) {
  const int idle = static_cast<int>(state.range(0));
  EventLoop loop;
  Socket listener(loop);
  std::vector<std::unique_ptr<Socket>> accepted;
  listener.ConnectionRequest.Add([&](int32_t id) {
    accepted.push_back(std::make_unique<Socket>(loop));
    accepted.back()->Accept(id);
  });
  listener.SetLocalPort(0);
  listener.Listen();
  uint16_t port = static_cast<uint16_t>(listener.LocalPort());
  peers->Open(port, idle);
  loop.WaitUntil([&] { return accepted.size() >= static_cast<size_t>(idle); });
  if (!peers->WaitOpened() || accepted.size() != static_cast<size_t>(idle)) {
    state.SkipWithError("could not open the idle connections");
    return;
  }

  Socket client(loop);
  client.SetRemoteHost("127.0.0.1");
  client.SetRemotePort(port);
  client.Connect();
  loop.WaitUntil([&] { return client.State() == 7 && accepted.size() == idle + 1u; });
  Socket& server = *accepted.back();
  server.DataArrival.Add([&](int32_t) { server.SendData(server.GetData()); });
  int64_t answers = 0;
  client.DataArrival.Add([&](int32_t) {
    client.GetData();
    ++answers;
  });
  int64_t expected = 0;
  for (auto _ : state) {
    client.SendData("p");
    ++expected;
    loop.WaitUntil([&] { return answers == expected; });
  }
  state.counters["open_connections"] = static_cast<double>(accepted.size());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  accepted.clear();
}
// A fixed count: each run opens its idle connections afresh.
BENCHMARK(BM_DataArrivalRoundTrip)
    ->ArgName("idle")
    ->Arg(10)
    ->Arg(10000)
    ->Iterations(30000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  RaiseDescriptorLimit();
  IdlePeers idle_peers;  // forked before any loop exists
  peers = &idle_peers;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
