// The side-by-side table: Zorvanetic's server, client and parser against plain
// sockets and memchr doing the same work, measured in one run and printed as
// ratios. The servers and clients are processes of their own (zorvanetic-serve,
// the peers in bench/peers), loaded by zorvanetic-bench.
//
//   build/bench/bench_calls_bench [--runs N] [--seconds S] [--idle N]
//                                 [--only server,scale,client,memory,parse]
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "record/message_parser.h"
#include "support/loopback.h"
#include "support/measure.h"
#include "support/process.h"
#include "support/worked_messages.h"
#include "zorvanetic/record/message_composer.h"
#include "zorvanetic/record/message_keys.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace {

using namespace std::chrono_literals;
using zorvanetic::testing::BackgroundProcess;
using zorvanetic::testing::ToolPath;
namespace bench = zorvanetic::bench;

struct Settings {
  int runs = 5;
  double seconds = 2;
  int idle_connections = 10000;
  std::string only;  // comma-separated sections to run; empty: all
  bool Runs(const char* section) const {
    return only.empty() ||
           ("," + only + ",").find("," + std::string(section) + ",") != std::string::npos;
  }
};

std::string PeerPath(const std::string& name) {
  return std::string(ZV_BINARY_DIR) + "/bench/peers/" + name;
}

std::string WriteTemp(const std::string& name, const std::string& bytes) {
  const std::string path = "/tmp/zorvanetic-bench-" + std::to_string(::getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// A server process that prints "listening on port N" first.
class Server {
 public:
  Server(const std::string& path, std::vector<std::string> args) {
    process_ = std::make_unique<BackgroundProcess>(path, args);
    std::string line;
    const std::string prefix = "listening on port ";
    if (process_->ReadLine(&line) && line.rfind(prefix, 0) == 0) {
      port_ = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
    } else {
      std::fprintf(stderr, "%s did not start: %s\n", path.c_str(), line.c_str());
      std::exit(1);
    }
  }
  ~Server() { process_->Stop(SIGTERM); }

  uint16_t port() const { return port_; }
  pid_t pid() const { return process_->pid(); }

 private:
  std::unique_ptr<BackgroundProcess> process_;
  uint16_t port_ = 0;
};

constexpr int kSourcesPerGenerator = 4;
// The client loops call these in turn, for the same reason.
constexpr int kServerAddresses = 8;

struct Load {
  double calls_per_second = 0;
  int64_t calls = 0;
  int64_t errors = 0;
};

// `clients` concurrent calls spread over `generators` zorvanetic-bench processes
// (one generator thread does about as much kernel work per call as the server,
// so one alone cannot keep a fast server busy); `what` is "--duration S" or "--calls N".
Load Drive(uint16_t port, int clients, int generators, const std::string& what,
           const std::string& value) {
  std::vector<std::unique_ptr<BackgroundProcess>> running;
  for (int g = 0; g < generators; ++g) {
    const int share = clients / generators + (g < clients % generators ? 1 : 0);
    std::string amount = value;
    if (what == "--calls") amount = std::to_string(std::stoll(value) / generators);
    std::vector<std::string> args = {
        "--server",      "127.0.0.1",           "--port", std::to_string(port),
        "--concurrency", std::to_string(share), what,     amount,
        "--json",        "--no-progress"};
    // Source addresses of its own for each generator: one address pair reuses its
    // ports only so fast (see "Scaling out" in the README).
    for (int s = 0; s < kSourcesPerGenerator; ++s) {
      args.push_back("--source");
      args.push_back("127.0.0." + std::to_string(2 + g * kSourcesPerGenerator + s));
    }
    running.push_back(std::make_unique<BackgroundProcess>(ToolPath("zorvanetic-bench"), args));
  }
  // All the calls over the longest generator's time: a sum of each generator's own
  // rate would count the moments when some ran alone, started or finished early.
  Load load;
  double longest = 0;
  for (auto& process : running) {
    std::string line;
    if (!process->ReadLine(&line, 10min)) continue;
    const nlohmann::json result = nlohmann::json::parse(line, nullptr, false);
    if (result.is_discarded()) continue;
    longest = std::max(longest, result.value("seconds", 0.0));
    load.calls += result.value("calls", int64_t{0});
    load.errors += result.value("errors", int64_t{0});
  }
  if (longest > 0) load.calls_per_second = static_cast<double>(load.calls) / longest;
  return load;
}

// One exchange on a blocking socket; the answer, or empty text.
std::string RawCall(uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = bench::Loopback(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    ssize_t n = 0;
    while (answer.find("\r\nEOMflag:Yes\r\n") == std::string::npos &&
           (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return answer.find("\r\nEOMflag:Yes\r\n") == std::string::npos ? std::string() : answer;
}

// One call, which also shows that every connection made before it was accepted.
void OneCall(uint16_t port) { Drive(port, 1, 1, "--calls", "1"); }

void PrintRow(const char* label, const std::string& ours, const std::string& plain,
              const std::string& relation, const char* goal) {
  std::printf("| %s | %s | %s | %s | %s |\n", label, ours.c_str(), plain.c_str(), relation.c_str(),
              goal);
  std::fflush(stdout);
}

std::string Number(double value, const char* format = "%.0f") {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A count of system calls, or why there is none.
std::string Syscalls(double value) { return value < 0 ? "n/a (no perf)" : Number(value, "%.1f"); }

struct ServerFigures {
  double sequential = 0;  // calls/s, one client
  double concurrent = 0;  // calls/s, 8 clients
  double cpu_us = 0;      // server CPU per call, 8 clients
  double syscalls = -1;   // per served call
};

ServerFigures MeasureServer(Server& server, const Settings& settings) {
  ServerFigures figures;
  const std::string seconds = Number(settings.seconds, "%.3f");
  std::vector<double> sequential, concurrent, cpu;
  Drive(server.port(), 8, 4, "--calls", "2000");  // warm up
  for (int run = 0; run < settings.runs; ++run) {
    sequential.push_back(Drive(server.port(), 1, 1, "--duration", seconds).calls_per_second);
    const uint64_t cpu_before = bench::CpuNanoseconds(server.pid());
    const Load load = Drive(server.port(), 8, 4, "--duration", seconds);
    const uint64_t cpu_used = bench::CpuNanoseconds(server.pid()) - cpu_before;
    concurrent.push_back(load.calls_per_second);
    if (load.calls > 0) cpu.push_back(static_cast<double>(cpu_used) / 1e3 / load.calls);
  }
  figures.sequential = Median(sequential);
  figures.concurrent = Median(concurrent);
  figures.cpu_us = Median(cpu);
  int64_t served = 0;
  const int64_t calls = bench::CountSystemCalls(
      server.pid(), [&] { served = Drive(server.port(), 8, 4, "--calls", "20000").calls; });
  if (calls >= 0 && served > 0) figures.syscalls = static_cast<double>(calls) / served;
  return figures;
}

void PrintServerRows(const ServerFigures& z_figures, const ServerFigures& p_figures) {
  PrintRow("server, 1 sequential client, calls/s", Number(z_figures.sequential),
           Number(p_figures.sequential),
           Number(z_figures.sequential / p_figures.sequential, "%.2f"), "≥ 0.85");
  PrintRow("server, 8 concurrent clients, calls/s", Number(z_figures.concurrent),
           Number(p_figures.concurrent),
           Number(z_figures.concurrent / p_figures.concurrent, "%.2f"), "≥ 0.75");
  PrintRow("server CPU per call, 8 clients, µs", Number(z_figures.cpu_us, "%.1f"),
           Number(p_figures.cpu_us, "%.1f"), Number(z_figures.cpu_us / p_figures.cpu_us, "%.2f×"),
           "≤ 1.3×");
  PrintRow("system calls per served call", Syscalls(z_figures.syscalls),
           Syscalls(p_figures.syscalls), Number(z_figures.syscalls - p_figures.syscalls, "%+.1f"),
           "≤ plain + 2");
}

// "4 processes / 1 process" for zorvanetic-serve and the plain server, loaded by 8
// client processes with `in_flight` calls each. With one call each, the clients'
// round trips bound the calls a second more than the servers do; with eight each,
// every configuration is bound by its server processes. The four servers run side
// by side and are measured in turn within each run, so that a change in the
// machine's other load falls on all of them alike.
void PrintScaleRow(const char* label, int in_flight, const std::string& answer_file,
                   const Settings& settings) {
  constexpr int kGenerators = 8;
  const int clients = kGenerators * in_flight;
  auto start = [&](const std::string& path, int processes) {
    std::vector<std::string> args = {"--port", "0", "--processes", std::to_string(processes)};
    if (path == PeerPath("plain-server")) args.insert(args.end(), {"--file", answer_file});
    return std::make_unique<Server>(path, args);
  };
  // Ours with 1 and 4 processes, then the plain server with 1 and 4.
  std::array<std::unique_ptr<Server>, 4> servers = {
      start(ToolPath("zorvanetic-serve"), 1), start(ToolPath("zorvanetic-serve"), 4),
      start(PeerPath("plain-server"), 1), start(PeerPath("plain-server"), 4)};
  std::array<std::vector<double>, 4> rates;
  for (auto& server : servers) Drive(server->port(), clients, kGenerators, "--calls", "4000");
  for (int run = 0; run < settings.runs; ++run) {
    for (size_t i = 0; i < servers.size(); ++i) {
      rates[i].push_back(Drive(servers[i]->port(), clients, kGenerators, "--duration",
                               Number(settings.seconds, "%.3f"))
                             .calls_per_second);
    }
  }
  std::array<double, 4> median;
  for (size_t i = 0; i < rates.size(); ++i) median[i] = Median(rates[i]);
  auto figure = [](double four, double one) {
    return Number(four) + " / " + Number(one) + " = " + Number(four / one, "%.2f×");
  };
  PrintRow(label, figure(median[1], median[0]), figure(median[3], median[2]),
           Number((median[1] / median[0]) / (median[3] / median[2]), "%.2f"), "≥ 3×");
}

struct ClientFigures {
  double calls_per_second = 0;
  double syscalls = -1;
};

ClientFigures MeasureClient(const std::string& peer, uint16_t port, const std::string& request,
                            const Settings& settings) {
  ClientFigures figures;
  auto args = [&](long calls) {
    std::vector<std::string> list = {
        "--port", std::to_string(port), "--calls", std::to_string(calls), "--file", request};
    for (int a = 1; a <= kServerAddresses; ++a) {
      list.push_back("--server");
      list.push_back("127.0.0." + std::to_string(a));
    }
    return list;
  };
  auto run = [&](long calls, std::string* out) {
    return bench::CountSystemCallsOfRun(PeerPath(peer), args(calls), out);
  };
  std::vector<double> rates;
  for (int i = 0; i < settings.runs; ++i) {
    const auto result = zorvanetic::testing::RunProcess(
        PeerPath(peer), args(static_cast<long>(8000 * settings.seconds)), 10min);
    const nlohmann::json json = nlohmann::json::parse(result.out, nullptr, false);
    if (!json.is_discarded()) rates.push_back(json.value("calls_per_second", 0.0));
  }
  figures.calls_per_second = Median(rates);
  // The calls' own system calls: a run of N calls less a run of none (start-up, exit).
  constexpr long kCounted = 5000;
  std::string out;
  const int64_t with_calls = run(kCounted, &out);
  const int64_t without = run(0, &out);
  if (with_calls >= 0 && without >= 0) {
    figures.syscalls = static_cast<double>(with_calls - without) / kCounted;
  }
  return figures;
}

struct MemoryFigures {
  double per_idle_connection = 0;  // bytes
  double kept_after_close = 0;     // bytes above the level before the burst
};

MemoryFigures MeasureMemory(Server& server, int count) {
  MemoryFigures figures;
  Drive(server.port(), 8, 4, "--calls", "2000");
  std::this_thread::sleep_for(300ms);
  const size_t before = bench::ResidentBytes(server.pid());
  std::vector<int> fds;
  const int32_t opened = bench::OpenIdleConnections(server.port(), count, fds);
  OneCall(server.port());
  std::this_thread::sleep_for(500ms);
  const size_t held = bench::ResidentBytes(server.pid());
  for (int fd : fds) ::close(fd);
  std::this_thread::sleep_for(500ms);
  OneCall(server.port());
  std::this_thread::sleep_for(1000ms);
  const size_t after = bench::ResidentBytes(server.pid());
  figures.per_idle_connection =
      opened > 0 ? (static_cast<double>(held) - static_cast<double>(before)) / opened : 0;
  figures.kept_after_close = static_cast<double>(after) - static_cast<double>(before);
  return figures;
}

// A request of about `size` bytes: the worked request's fields and enough
// parameters (at most 10,000, values of equal length) to reach the size.
std::string RequestOfSize(size_t size) {
  if (size <= 400) return zorvanetic::testing::kWorkedRequest;
  const int32_t count = static_cast<int32_t>(std::clamp<size_t>(size / 150, 1, 10000));
  const size_t value_size = size / count - 40;
  zorvanetic::ParameterList params;
  for (int32_t i = 1; i <= count; ++i) {
    std::string value(value_size, 'v');
    if (i % 10 == 0) value.replace(value_size / 2, 2, "\r\n");
    params.SetParameterValue("Param" + std::to_string(i), zorvanetic::Variant(value));
  }
  const zorvanetic::LocalEndpoint socket{[] { return std::string("192.0.2.20"); },
                                         [] { return int32_t{1055}; },
                                         [] { return std::string("WS01"); }};
  const zorvanetic::RequestFields fields{"Orders", "192.0.2.10", 5000, "Stock", "GetPrice"};
  std::string request;
  zorvanetic::ComposeRequest(request, fields, params, socket);
  return request;
}

// The fields a request fills, and the request parser's table of keys over them.
struct RequestFields : zorvanetic::CallFields {
  std::string received_version;

  zorvanetic::MessageTable Keys() { return zorvanetic::RequestTable(*this); }
};

// The reference: every CR LF of the text found with memchr.
size_t MemchrLineScan(std::string_view text) {
  size_t lines = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (const void* cr = std::memchr(at, '\r', static_cast<size_t>(end - at))) {
    at = static_cast<const char*>(cr) + 1;
    if (at < end && *at == '\n') ++lines;
  }
  return lines;
}

// The same scan that also copies every line into a text of its own (texts reused from
// one scan to the next, as a parse refills its fields and list): the least a parse
// that stores what it finds must do.
size_t MemchrLineCopy(std::string_view text, std::vector<std::string>& lines) {
  size_t count = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (const void* cr = std::memchr(at, '\r', static_cast<size_t>(end - at))) {
    const char* line_end = static_cast<const char*>(cr);
    if (line_end + 1 < end && line_end[1] == '\n') {
      if (count == lines.size()) lines.emplace_back();
      lines[count++].assign(at, static_cast<size_t>(line_end - at));
      at = line_end + 2;
    } else {
      at = line_end + 1;
    }
  }
  return count;
}

// Bytes per second of `work` over `bytes`, the median of several timed batches.
template <typename Work>
double Throughput(size_t bytes, Work work) {
  const size_t repeat = std::max<size_t>(1, (size_t{64} << 20) / bytes);
  std::vector<double> rates;
  for (int batch = 0; batch < 7; ++batch) {
    const auto begin = std::chrono::steady_clock::now();
    for (size_t i = 0; i < repeat; ++i) work();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    rates.push_back(static_cast<double>(bytes * repeat) / seconds);
  }
  return Median(rates);
}

void ParseRows() {
  for (size_t size :
       {size_t{400}, size_t{4} << 10, size_t{64} << 10, size_t{1} << 20, size_t{16} << 20}) {
    const std::string request = RequestOfSize(size);
    zorvanetic::HeldText held;
    held.Assign(request);
    // The parse a record makes of a request it has not parsed before (a record parsing
    // the same text again only checks what was appended, which would measure nothing).
    RequestFields fields;
    const auto keys = fields.Keys();
    zorvanetic::ParameterList params;
    const double parse = Throughput(request.size(), [&] {
      auto error = zorvanetic::ParseMessage(held, fields.received_version, keys, params);
      benchmark::DoNotOptimize(error);
      benchmark::ClobberMemory();
    });
    const double scan = Throughput(request.size(), [&] {
      benchmark::DoNotOptimize(request.data());
      size_t lines = MemchrLineScan(request);
      benchmark::DoNotOptimize(lines);
    });
    std::vector<std::string> lines;
    const double copy = Throughput(request.size(), [&] {
      size_t count = MemchrLineCopy(request, lines);
      benchmark::DoNotOptimize(count);
      benchmark::ClobberMemory();
    });
    // The same parse with every value then read once, as a host that reads them all
    // does: the values left in the text are copied out then.
    const double parse_and_read = Throughput(request.size(), [&] {
      auto error = zorvanetic::ParseMessage(held, fields.received_version, keys, params);
      benchmark::DoNotOptimize(error);
      for (int32_t c = 1; c <= params.Columns(); ++c) benchmark::DoNotOptimize(params.Value(c));
      benchmark::ClobberMemory();
    });
    // Beside it, a parse that copies every value out as it goes, then the same reads.
    const double eager_and_read = Throughput(request.size(), [&] {
      auto error = zorvanetic::ParseMessage(request, fields.received_version, keys, params);
      benchmark::DoNotOptimize(error);
      for (int32_t c = 1; c <= params.Columns(); ++c) benchmark::DoNotOptimize(params.Value(c));
      benchmark::ClobberMemory();
    });
    const std::string label = "parse, " + std::to_string(request.size()) + "-byte request, MB/s";
    PrintRow(
        label.c_str(), Number(parse / 1e6),
        Number(scan / 1e6) + " (memchr line scan; " + Number(copy / 1e6) + " copying each line)",
        Number(parse / scan, "%.2f"), "≥ 0.3");
    const std::string read_label =
        "parse and read every value, " + std::to_string(request.size()) + "-byte request, MB/s";
    PrintRow(read_label.c_str(), Number(parse_and_read / 1e6),
             Number(eager_and_read / 1e6) + " (values copied by the parse)",
             Number(parse_and_read / eager_and_read, "%.2f"), "(none)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) settings.runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seconds") == 0) settings.seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle") == 0) settings.idle_connections = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) settings.only = argv[i + 1];
  }
  bench::RaiseDescriptorLimit();  // the servers inherit it
  std::printf("Side by side, loopback, one connection per call, medians of %d runs of %.1f s\n\n",
              settings.runs, settings.seconds);
  std::printf("| | Zorvanetic | plain | ratio | goal |\n|---|---|---|---|---|\n");

  const std::string request = WriteTemp("request", zorvanetic::testing::kWorkedRequest);
  // The plain server sends exactly what zorvanetic-serve answers to the request.
  std::string answer;
  {
    Server ours(ToolPath("zorvanetic-serve"), {"--port", "0"});
    answer = RawCall(ours.port(), zorvanetic::testing::kWorkedRequest);
  }
  if (answer.empty()) {
    std::fprintf(stderr, "zorvanetic-serve gave no answer\n");
    return 1;
  }
  const std::string answer_file = WriteTemp("answer", answer);

  if (settings.Runs("server")) {
    ServerFigures z_figures;
    ServerFigures p_figures;
    {
      Server ours(ToolPath("zorvanetic-serve"), {"--port", "0"});
      z_figures = MeasureServer(ours, settings);
    }
    {
      Server plain(PeerPath("plain-server"), {"--port", "0", "--file", answer_file});
      p_figures = MeasureServer(plain, settings);
    }
    PrintServerRows(z_figures, p_figures);
  }
  if (settings.Runs("scale")) {
    PrintScaleRow("server, 4 processes / 1, 8 clients with one call each, calls/s", 1, answer_file,
                  settings);
    PrintScaleRow("server, 4 processes / 1, 8 clients with 8 calls each, calls/s", 8, answer_file,
                  settings);
  }

  if (settings.Runs("client")) {
    Server fast(PeerPath("plain-server"), {"--port", "0", "--file", answer_file});
    const ClientFigures z_client = MeasureClient("rpc-client", fast.port(), request, settings);
    const ClientFigures p_client = MeasureClient("plain-client", fast.port(), request, settings);
    PrintRow("client, 1 thread, calls/s against a fast server", Number(z_client.calls_per_second),
             Number(p_client.calls_per_second),
             Number(z_client.calls_per_second / p_client.calls_per_second, "%.2f"), "≥ 0.85");
    PrintRow("system calls per client call", Syscalls(z_client.syscalls),
             Syscalls(p_client.syscalls), Number(z_client.syscalls - p_client.syscalls, "%+.1f"),
             "≤ plain + 6");
  }

  if (settings.Runs("memory")) {
    Server ours(ToolPath("zorvanetic-serve"), {"--port", "0"});
    Server plain(PeerPath("plain-server"), {"--port", "0", "--file", answer_file});
    const MemoryFigures z_memory = MeasureMemory(ours, settings.idle_connections);
    const MemoryFigures p_memory = MeasureMemory(plain, settings.idle_connections);
    PrintRow("user memory per idle connection, bytes", Number(z_memory.per_idle_connection),
             Number(p_memory.per_idle_connection), "", "≤ 1 KiB");
    PrintRow("resident memory kept after the idle connections closed, MB",
             Number(z_memory.kept_after_close / 1e6, "%+.1f"),
             Number(p_memory.kept_after_close / 1e6, "%+.1f"), "", "within 10 MB of before");
  }
  if (settings.Runs("parse")) ParseRows();
  std::remove(request.c_str());
  std::remove(answer_file.c_str());
  return 0;
}
