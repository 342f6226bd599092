// Peak memory for a message at the size limit, in the tools as users run them: the growth of
// zorvanetic-serve's peak resident memory while it takes a request whose text, as stored, is
// just under --max-message-bytes, and the peak of zorvanetic-call --json taking such an answer
// (over one taking a small one). The text is the byte 0x80 over and over: not UTF-8, so each
// byte is kept as the three bytes of the euro sign, the dearest case.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace {

using zorvanetic::bench::SendAll;

constexpr size_t kLimit = size_t{64} << 20;
constexpr size_t kHeadroom = 4096;  // the lines around the value
constexpr std::string_view kEnd = "EOMflag:Yes\r\n";

std::string Tool(const char* name) { return std::string(ZV_BINARY_DIR) + "/bin/" + name; }

std::string Value() { return std::string((kLimit - kHeadroom) / 3, '\x80'); }

std::string Request(const std::string& value) {
  return "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:1\r\nClientHostName:b\r\n"
         "ClientApplicationName:Bench\r\nServerAddress:127.0.0.1\r\nServerListeningPort:0\r\n"
         "ServerApplicationName:A\r\nServerFunctionName:F\r\nParameterName(1):Blob\r\n"
         "ParameterValue(1):" +
         value + "\r\nEOMflag:Yes\r\n";
}

std::string Answer(const std::string& value) {
  return "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:1\r\nClientHostName:b\r\n"
         "ClientApplicationName:Bench\r\nServerPort:1\r\nServerHostName:s\r\n"
         "ServerApplicationName:A\r\nServerFunctionName:F\r\nFunctionReturnMessage:OK\r\n"
         "ParameterName(1):Blob\r\nParameterValue(1):" +
         value + "\r\nEOMflag:Yes\r\n";
}

// A /proc/PID/status field in bytes ("VmHWM", "VmRSS").
size_t StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  size_t kib = 0;
  while (status >> key) {
    if (key == field + ":") {
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

std::string ReadUntil(int fd, std::string_view marker) {
  std::string text;
  char buffer[65536];
  while (text.find(marker) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// Starts `args` (the program first) with its standard output on `out_fd`.
pid_t Spawn(std::vector<std::string> args, int out_fd) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::dup2(out_fd, 1);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

int ConnectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = zorvanetic::bench::Loopback(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// zorvanetic-serve with `extra` options; its first line gives the port.
pid_t StartServer(const std::vector<std::string>& extra, uint16_t& port) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  std::vector<std::string> args = {Tool("zorvanetic-serve"), "--port", "0",
                                   "--idle-timeout",         "0",      "--max-message-bytes",
                                   std::to_string(kLimit)};
  args.insert(args.end(), extra.begin(), extra.end());
  const pid_t pid = Spawn(std::move(args), out[1]);
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  port = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1)));
  return pid;
}

void StopServer(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// 0: with --clear the answer carries no parameters, so only taking the request in and
// parsing it are measured; 1: the request is echoed back, composed and sent as well; 2: 65 MiB
// of the byte 0x80 without an end line, its connection closed at the limit.
void BM_ServerPeakAtTheLimit(benchmark::State& state) {
  const int64_t kind = state.range(0);
  const std::string request = kind == 2 ? std::string(size_t{65} << 20, '\x80') : Request(Value());
  for (auto _ : state) {
    uint16_t port = 0;
    const pid_t server = StartServer(
        kind == 0 ? std::vector<std::string>{"--clear"} : std::vector<std::string>{}, port);
    const size_t before = StatusBytes(server, "VmRSS");
    const int fd = ConnectTo(port);
    std::thread reader([&] { ReadUntil(fd, kEnd); });  // the answer, or the server's close
    SendAll(fd, request);
    reader.join();
    const size_t peak = StatusBytes(server, "VmHWM");
    ::close(fd);
    StopServer(server);
    state.counters["limit_MiB"] = static_cast<double>(kLimit) / (1 << 20);
    state.counters["peak_growth_MiB"] = static_cast<double>(peak - before) / (1 << 20);
    state.counters["growth_per_limit"] =
        static_cast<double>(peak - before) / static_cast<double>(kLimit);
  }
}
BENCHMARK(BM_ServerPeakAtTheLimit)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

// The growth of one zorvanetic-call --json run's resident memory, from when it has sent its
// request to when it is writing the answer out, against a peer that answers with a value of
// `value_bytes` bytes 0x80. Its output goes to a pipe read only once the tool blocks on it
// (the answer parsed, its output under way), which is when its peak is read.
size_t CallPeakGrowth(size_t value_bytes) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = zorvanetic::bench::Loopback(0);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int out[2];
  if (::pipe(out) != 0) return 0;
  const pid_t pid = Spawn({Tool("zorvanetic-call"), "--server", "127.0.0.1", "--port",
                           std::to_string(ntohs(address.sin_port)), "--json", "--timeout", "60",
                           "--max-message-bytes", std::to_string(kLimit)},
                          out[1]);
  ::close(out[1]);
  size_t before = 0;
  std::thread peer([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    ReadUntil(fd, kEnd);
    before = StatusBytes(pid, "VmRSS");
    SendAll(fd, Answer(std::string(value_bytes, '\x80')));
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    }
    ::close(fd);
  });
  // A full pipe (or the end of a short output) means the tool has the answer parsed.
  int pending = 0;
  while (::ioctl(out[0], FIONREAD, &pending) == 0 && pending < 60000) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const size_t peak = StatusBytes(pid, "VmHWM");
  char buffer[65536];
  while (::read(out[0], buffer, sizeof buffer) > 0) {
  }
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  peer.join();
  ::close(listener);
  return peak > before ? peak - before : 0;
}

void BM_CallJsonPeakAtTheLimit(benchmark::State& state) {
  for (auto _ : state) {
    const size_t growth = CallPeakGrowth(Value().size());
    state.counters["limit_MiB"] = static_cast<double>(kLimit) / (1 << 20);
    state.counters["peak_growth_MiB"] = static_cast<double>(growth) / (1 << 20);
    state.counters["growth_per_limit"] = static_cast<double>(growth) / static_cast<double>(kLimit);
  }
}
BENCHMARK(BM_CallJsonPeakAtTheLimit)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
