// Benchmarks of the server control: calls per second against a plain-socket server
// doing the same exchange, and the cost of a request and the memory of a connection
// with 10 and with as many simultaneous connections as the process may open.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace {

using namespace std::chrono_literals;
using zorvanetic::RpcServerMU;
using zorvanetic::bench::Loopback;
using zorvanetic::bench::OpenIdleConnections;
using zorvanetic::bench::RaiseDescriptorLimit;
using zorvanetic::bench::ResidentBytes;
using zorvanetic::bench::SendAll;
using zorvanetic::platform::EventLoop;

constexpr std::string_view kEnd = "\r\nEOMflag:Yes\r\n";

const std::string kRequest =
    "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:1055\r\nClientHostName:bench\r\n"
    "ClientApplicationName:Orders\r\nServerAddress:127.0.0.1\r\nServerListeningPort:0\r\n"
    "ServerApplicationName:Stock\r\nServerFunctionName:GetPrice\r\n"
    "ParameterName(1):Item\r\nParameterValue(1):A-100\r\nParameterName(2):Qty\r\n"
    "ParameterValue(2):3\r\nEOMflag:Yes\r\n";

// Reads until the end line has come; false when the peer closed first.
bool ReadMessage(int fd, std::string& text) {
  text.clear();
  char buffer[4096];
  while (text.find(kEnd) == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// One call as a client makes it: connect, send the request, read the answer, close.
bool OneCall(uint16_t port, std::string* answer = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address = Loopback(port);
  std::string text;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            SendAll(fd, kRequest) && ReadMessage(fd, text);
  ::close(fd);
  if (answer) *answer = std::move(text);
  return ok;
}

// The server control on a loop thread of its own, answering every request at once.
class ServerThread {
 public:
  ServerThread() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      EventLoop loop;
      RpcServerMU server(loop);
      server.FunctionRequested.Add([&server](int16_t& id) {
        server.SetFunctionReturnMessage(id, "OK");
        server.ReturnFunction(id);
      });
      server.WaitRequest();
      loop_ = &loop;
      server_ = &server;
      port_ = static_cast<uint16_t>(server.BoundPort());
      ready.set_value();
      loop.Run();
    });
    ready.get_future().wait();
  }
  ~ServerThread() {
    EventLoop* loop = loop_;
    loop_->Post([loop] { loop->Stop(); });
    thread_.join();
  }

  uint16_t port() const { return port_; }
  int32_t OpenConnections() {
    std::promise<int32_t> count;
    loop_->Post([this, &count] { count.set_value(server_->OpenConnections()); });
    return count.get_future().get();
  }
  bool WaitForConnections(int32_t count, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (OpenConnections() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  std::thread thread_;
  EventLoop* loop_ = nullptr;
  RpcServerMU* server_ = nullptr;
  uint16_t port_ = 0;
};

// A plain blocking server doing the same exchange: read the request up to its end
// line, write the answer, wait for the client's close.
class PlainServer {
 public:
  explicit PlainServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = Loopback(0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 128);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PlainServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  void Serve() {
    std::string text;
    char buffer[256];
    while (!stop_) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stop_) return;
        continue;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (ReadMessage(fd, text) && SendAll(fd, answer_)) {
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
      }
      ::close(fd);
    }
  }

  std::string answer_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A child process, forked before any thread starts, that holds idle client
// connections to the server so that they do not count against this process's
// descriptors. Commands and replies travel over two pipes.
class IdleHolder {
 public:
  IdleHolder() {
    int command[2];
    int reply[2];
    if (::pipe2(command, O_CLOEXEC) != 0 || ::pipe2(reply, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(command[1]);
      ::close(reply[0]);
      ChildMain(command[0], reply[1]);
      ::_exit(0);
    }
    ::close(command[0]);
    ::close(reply[1]);
    command_ = command[1];
    reply_ = reply[0];
  }
  ~IdleHolder() {
    Send(0, -1);
    ::close(command_);
    ::close(reply_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Drops the connections held so far and opens `count` new ones; returns how many connected.
  int32_t Hold(uint16_t port, int32_t count) {
    Send(port, count);
    int32_t opened = -1;
    if (::read(reply_, &opened, sizeof opened) != sizeof opened) return -1;
    return opened;
  }

 private:
  void Send(int32_t port, int32_t count) {
    int32_t message[2] = {port, count};
    if (::write(command_, message, sizeof message) != sizeof message) return;
  }

  static void ChildMain(int command, int reply) {
    std::vector<int> fds;
    for (;;) {
      int32_t message[2];
      if (::read(command, message, sizeof message) != sizeof message) return;
      for (int fd : fds) ::close(fd);
      fds.clear();
      if (message[1] < 0) return;
      int32_t opened = OpenIdleConnections(static_cast<uint16_t>(message[0]), message[1], fds);
      if (::write(reply, &opened, sizeof opened) != sizeof opened) return;
    }
  }

  pid_t pid_ = -1;
  int command_ = -1;
  int reply_ = -1;
};

IdleHolder* g_holder = nullptr;
rlim_t g_descriptor_limit = 0;

ServerThread& SharedServer() {
  static ServerThread server;
  return server;
}

size_t& BaselineRss() {
  static size_t rss = 0;
  return rss;
}

void BM_Calls_PlainSocketServer(benchmark::State& state) {
  std::string answer;
  if (!OneCall(SharedServer().port(), &answer)) {
    state.SkipWithError("no answer from RpcServerMU");
    return;
  }
  PlainServer plain(answer);
  for (auto _ : state) {
    if (!OneCall(plain.port())) state.SkipWithError("call failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Calls_RpcServerMU(benchmark::State& state) {
  ServerThread& server = SharedServer();
  for (auto _ : state) {
    if (!OneCall(server.port())) state.SkipWithError("call failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// Arg: idle connections held open while one-connection calls are measured.
void BM_RequestWithOpenConnections(benchmark::State& state) {
  ServerThread& server = SharedServer();
  const auto count = static_cast<int32_t>(state.range(0));
  if (BaselineRss() == 0) {
    server.WaitForConnections(0, 60s);
    BaselineRss() = ResidentBytes();
  }
  const int32_t opened = g_holder->Hold(server.port(), count);
  if (opened != count) {
    state.SkipWithError(("only " + std::to_string(opened) + " connections opened").c_str());
    return;
  }
  if (!server.WaitForConnections(count, 120s)) {
    state.SkipWithError("the server did not take every connection");
    return;
  }
  const size_t rss = ResidentBytes();
  for (auto _ : state) {
    if (!OneCall(server.port())) state.SkipWithError("call failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["open"] = count;
  state.counters["rss_MiB"] = static_cast<double>(rss) / (1 << 20);
  state.counters["rss_per_conn_B"] =
      static_cast<double>(rss > BaselineRss() ? rss - BaselineRss() : 0) / count;
}

}  // namespace

int main(int argc, char** argv) {
  g_descriptor_limit = RaiseDescriptorLimit();
  IdleHolder holder;  // forked while this process has a single thread
  g_holder = &holder;
  // This process holds the server side of every connection plus a few descriptors of its own.
  const auto most =
      static_cast<int64_t>(std::min<rlim_t>(g_descriptor_limit - 64, RpcServerMU::kMaxSlots - 1));
  std::printf("descriptor limit %llu: up to %lld simultaneous connections\n",
              static_cast<unsigned long long>(g_descriptor_limit), static_cast<long long>(most));

  benchmark::RegisterBenchmark("BM_Calls_PlainSocketServer", BM_Calls_PlainSocketServer)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_Calls_RpcServerMU", BM_Calls_RpcServerMU)->UseRealTime();
  benchmark::RegisterBenchmark("BM_RequestWithOpenConnections", BM_RequestWithOpenConnections)
      ->Arg(10)
      ->Arg(most)
      ->UseRealTime()
      ->Iterations(2000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_holder->Hold(SharedServer().port(), 0);
  return 0;
}
