// Benchmarks of RpcClientSU: CPU use while a call waits for its time-out, and calls per
// second against a plain POSIX socket server (with a plain POSIX client beside it).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"

namespace {

using zorvanetic::RpcClientSU;
using zorvanetic::Variant;
using zorvanetic::platform::EventLoop;

constexpr std::string_view kEnd = "\r\nEOMflag:Yes\r\n";
const std::string kAnswer =
    "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:1\r\nClientHostName:h\r\n"
    "ClientApplicationName:Bench\r\nServerPort:1\r\nServerHostName:srv\r\n"
    "ServerApplicationName:Stock\r\nServerFunctionName:GetPrice\r\nFunctionReturnMessage:OK\r\n"
    "ParameterName(1):Price\r\nParameterValue(1):12.50\r\nEOMflag:Yes\r\n";

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A listening socket on 127.0.0.1 with a system-chosen port.
struct PlainListener {
  int fd = -1;
  uint16_t port = 0;
  PlainListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd, 512);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~PlainListener() { ::close(fd); }
};

// Reads until the end line has arrived; false when the peer closed first.
bool ReadMessage(int fd, std::string& buffer) {
  buffer.clear();
  char chunk[4096];
  while (buffer.find(kEnd) == std::string::npos) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, size_t(n));
  }
  return true;
}

// Answers every request with kAnswer, then waits for the client to close.
class PlainServer {
 public:
  PlainServer() : thread_([this] { Serve(); }) {}
  ~PlainServer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return listener_.port; }

 private:
  void Serve() {
    std::string buffer;
    while (!stop_) {
      pollfd p{listener_.fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (ReadMessage(fd, buffer)) {
        ::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
        char rest[256];
        while (::recv(fd, rest, sizeof rest, 0) > 0) {
        }
      }
      ::close(fd);
    }
  }

  PlainListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void SetUpCall(RpcClientSU& client, uint16_t port) {
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(port);
  client.SetClientApplicationName("Bench");
  client.SetServerApplicationName("Stock");
  client.SetServerFunctionName("GetPrice");
  client.SetParameterValue("Item", Variant("A-100"));
  client.SetParameterValue("Qty", Variant(int32_t{3}));
}

// A call to a server that accepts (in the kernel's queue) and never answers: it waits
// 3 s on the real clock (AnswerTimeOut 2) for its time-out.
void BM_TimeOutWaitCpu(benchmark::State& state) {
  PlainListener silent;
  double cpu_percent = 0;
  for (auto _ : state) {
    EventLoop loop;
    RpcClientSU client(loop);
    SetUpCall(client, silent.port);
    client.SetAnswerTimeOut(2);
    double cpu_before = CpuSeconds();
    auto wall_before = std::chrono::steady_clock::now();
    bool result = client.CallFunction();
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    cpu_percent = 100.0 * (CpuSeconds() - cpu_before) / wall;
    if (result || client.FunctionReturnMessage() != "I999 - Time out while waiting answer") {
      state.SkipWithError("the call did not time out while waiting for the answer");
      return;
    }
  }
  state.counters["cpu_percent_of_a_core"] = cpu_percent;
}
BENCHMARK(BM_TimeOutWaitCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One call per iteration, each on a new connection.
void BM_CallsPerSecond(benchmark::State& state) {
  PlainServer server;
  EventLoop loop;
  RpcClientSU client(loop);
  SetUpCall(client, server.port());
  for (auto _ : state) {
    client.SetAnswerTimeOut(10);
    if (!client.CallFunction()) {
      state.SkipWithError(client.FunctionReturnMessage().c_str());
      return;
    }
  }
  state.counters["calls_per_second"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CallsPerSecond)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// The same exchange from a plain blocking POSIX client, for comparison.
void BM_PlainClientCallsPerSecond(benchmark::State& state) {
  PlainServer server;
  std::string request = kAnswer;  // any message with the end line will do
  std::string buffer;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.port());
  for (auto _ : state) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0 || !ReadMessage(fd, buffer)) {
      ::close(fd);
      state.SkipWithError("plain exchange failed");
      return;
    }
    ::close(fd);
  }
  state.counters["calls_per_second"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainClientCallsPerSecond)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
