// The side-by-side table: Zorvanetic's server, client and parser against plain
// sockets and memchr doing the same work, measured in one run and printed as
// ratios. The servers and clients are processes of their own (zorvanetic-serve,
// the peers in bench/peers), loaded by zorvanetic-bench.
//
//   build/bench/bench_calls_bench [--runs N] [--seconds S] [--idle N]
//                                 [--only server,scale,client,memory,rate,parse]
//
// After the side-by-side rows, one table of the goals: each figure's value against its goal,
// every run's and their median.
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

// The rows of the closing table: each goal beside the figures of every run and their median.
struct GoalRow {
  std::string label;
  std::string ours;   // the median, as printed
  std::string plain;  // the plain counterpart's median
  std::string runs;   // the value compared with the goal, each run's
  double value = 0;   // that value's median
  std::string format;
  std::string goal;
  bool met = false;
};
std::vector<GoalRow>& GoalRows() {
  static std::vector<GoalRow> rows;
  return rows;
}

// Adds a row whose value must be at least (`at_least`) or at most `bound`.
void AddGoal(std::string label, std::string ours, std::string plain,
             const std::vector<double>& per_run, const char* format, bool at_least, double bound,
             std::string goal);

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

void AddGoal(std::string label, std::string ours, std::string plain,
             const std::vector<double>& per_run, const char* format, bool at_least, double bound,
             std::string goal) {
  GoalRow row{
      std::move(label), std::move(ours), std::move(plain), "", 0, format, std::move(goal), false};
  for (double value : per_run) row.runs += (row.runs.empty() ? "" : ", ") + Number(value, format);
  row.value = Median(per_run);
  // Compared as printed: a count of +2.0 meets "plus 2".
  const double shown = std::stod(Number(row.value, format));
  row.met = !per_run.empty() && (at_least ? shown >= bound : shown <= bound);
  GoalRows().push_back(std::move(row));
}

void PrintGoals(const Settings& settings, const std::string& load) {
  if (GoalRows().empty()) return;
  std::printf(
      "\nGoals, %d runs each (the value compared with the goal, each run's, then its median)"
      "; load average %s\n\n",
      settings.runs, load.c_str());
  std::printf("| | Zorvanetic | plain | each run | median | goal | met |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const GoalRow& row : GoalRows()) {
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.label.c_str(), row.ours.c_str(),
                row.plain.c_str(), row.runs.c_str(), Number(row.value, row.format.c_str()).c_str(),
                row.goal.c_str(), row.met ? "yes" : "no");
  }
  std::fflush(stdout);
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A count of system calls, or why there is none.
std::string Syscalls(double value) { return value < 0 ? "n/a (no perf)" : Number(value, "%.1f"); }

struct ServerFigures {
  double sequential = 0;  // calls/s, one client
  double concurrent = 0;  // calls/s, 8 clients
  double cpu_us = 0;      // server CPU per call, 8 clients
  double syscalls = -1;   // per served call
  std::vector<double> sequential_runs, concurrent_runs, cpu_runs;
};

// Both servers, measured in turn within each run, so that a change in the machine's other
// load falls on both alike.
void MeasureServers(Server& ours, Server& plain, const Settings& settings, ServerFigures& z,
                    ServerFigures& p) {
  const std::string seconds = Number(settings.seconds, "%.3f");
  std::array<std::pair<Server*, ServerFigures*>, 2> pairs = {{{&ours, &z}, {&plain, &p}}};
  for (auto& [server, figures] : pairs) Drive(server->port(), 8, 4, "--calls", "2000");  // warm up
  for (int run = 0; run < settings.runs; ++run) {
    for (auto& [server, figures] : pairs) {
      figures->sequential_runs.push_back(
          Drive(server->port(), 1, 1, "--duration", seconds).calls_per_second);
      const uint64_t cpu_before = bench::CpuNanoseconds(server->pid());
      const Load load = Drive(server->port(), 8, 4, "--duration", seconds);
      const uint64_t cpu_used = bench::CpuNanoseconds(server->pid()) - cpu_before;
      figures->concurrent_runs.push_back(load.calls_per_second);
      figures->cpu_runs.push_back(load.calls > 0 ? static_cast<double>(cpu_used) / 1e3 / load.calls
                                                 : 0);
    }
  }
  for (auto& pair : pairs) {
    Server* server = pair.first;
    ServerFigures* figures = pair.second;
    figures->sequential = Median(figures->sequential_runs);
    figures->concurrent = Median(figures->concurrent_runs);
    figures->cpu_us = Median(figures->cpu_runs);
    int64_t served = 0;
    const int64_t calls = bench::CountSystemCalls(
        server->pid(), [&] { served = Drive(server->port(), 8, 4, "--calls", "20000").calls; });
    if (calls >= 0 && served > 0) figures->syscalls = static_cast<double>(calls) / served;
  }
}

// Each run's `ours[i] / plain[i]`.
std::vector<double> Ratios(const std::vector<double>& ours, const std::vector<double>& plain) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size() && i < plain.size(); ++i) {
    ratios.push_back(plain[i] > 0 ? ours[i] / plain[i] : 0);
  }
  return ratios;
}

void PrintServerRows(const ServerFigures& z_figures, const ServerFigures& p_figures) {
  PrintRow("server, 1 sequential client, calls/s", Number(z_figures.sequential),
           Number(p_figures.sequential),
           Number(z_figures.sequential / p_figures.sequential, "%.2f"), "≥ 0.95");
  PrintRow("server, 8 concurrent clients, calls/s", Number(z_figures.concurrent),
           Number(p_figures.concurrent),
           Number(z_figures.concurrent / p_figures.concurrent, "%.2f"), "≥ 0.9");
  PrintRow("server CPU per call, 8 clients, µs", Number(z_figures.cpu_us, "%.1f"),
           Number(p_figures.cpu_us, "%.1f"), Number(z_figures.cpu_us / p_figures.cpu_us, "%.2f×"),
           "≤ 1.15×");
  PrintRow("system calls per served call", Syscalls(z_figures.syscalls),
           Syscalls(p_figures.syscalls), Number(z_figures.syscalls - p_figures.syscalls, "%+.1f"),
           "≤ plain + 2");
  AddGoal("served calls/s, 1 sequential client", Number(z_figures.sequential),
          Number(p_figures.sequential),
          Ratios(z_figures.sequential_runs, p_figures.sequential_runs), "%.2f", true, 0.95,
          "≥ 0.95 of plain");
  AddGoal("served calls/s, 8 concurrent clients", Number(z_figures.concurrent),
          Number(p_figures.concurrent),
          Ratios(z_figures.concurrent_runs, p_figures.concurrent_runs), "%.2f", true, 0.9,
          "≥ 0.9 of plain");
  AddGoal("server CPU per call, 8 clients, µs", Number(z_figures.cpu_us, "%.1f"),
          Number(p_figures.cpu_us, "%.1f"), Ratios(z_figures.cpu_runs, p_figures.cpu_runs), "%.2f",
          false, 1.15, "≤ 1.15× plain");
}

// "4 processes / 1 process" for zorvanetic-serve and the plain server, and "4 threads / 1" for
// zorvanetic-serve --threads against the plain server's processes, loaded by 8 client
// processes with `in_flight` calls each. With one call each, the clients' round trips bound
// the calls a second more than the servers do; with eight each, every configuration is bound
// by its server processes. The five servers run side by side and are measured in turn within
// each run, so that a change in the machine's other load falls on all of them alike. With
// `goals`, the scaling ratios join the closing table.
void PrintScaleRows(const char* load, int in_flight, const std::string& answer_file,
                    const Settings& settings, bool goals) {
  constexpr int kGenerators = 8;
  const int clients = kGenerators * in_flight;
  auto start = [&](const std::string& path, const char* option, int count) {
    std::vector<std::string> args = {"--port", "0", option, std::to_string(count)};
    if (path == PeerPath("plain-server")) args.insert(args.end(), {"--file", answer_file});
    return std::make_unique<Server>(path, args);
  };
  enum { kOurs1, kOurs4, kOursThreads4, kPlain1, kPlain4, kCount };
  std::array<std::unique_ptr<Server>, kCount> servers = {
      start(ToolPath("zorvanetic-serve"), "--processes", 1),
      start(ToolPath("zorvanetic-serve"), "--processes", 4),
      start(ToolPath("zorvanetic-serve"), "--threads", 4),
      start(PeerPath("plain-server"), "--processes", 1),
      start(PeerPath("plain-server"), "--processes", 4)};
  std::array<std::vector<double>, kCount> rates;
  for (auto& server : servers) Drive(server->port(), clients, kGenerators, "--calls", "4000");
  for (int run = 0; run < settings.runs; ++run) {
    for (size_t i = 0; i < servers.size(); ++i) {
      rates[i].push_back(Drive(servers[i]->port(), clients, kGenerators, "--duration",
                               Number(settings.seconds, "%.3f"))
                             .calls_per_second);
    }
  }
  std::array<double, kCount> median;
  for (size_t i = 0; i < rates.size(); ++i) median[i] = Median(rates[i]);
  auto figure = [](double four, double one) {
    return Number(four) + " / " + Number(one) + " = " + Number(four / one, "%.2f×");
  };
  // Each run's scaling of `four` over `one`, against the plain processes' in the same run.
  auto relative = [&](int four, int one) {
    std::vector<double> per_run;
    for (int run = 0; run < settings.runs; ++run) {
      const double plain = rates[kPlain4][run] / rates[kPlain1][run];
      per_run.push_back((rates[four][run] / rates[one][run]) / plain);
    }
    return per_run;
  };
  const std::string processes_label = std::string("server, 4 processes / 1, ") + load;
  const std::string threads_label =
      std::string("server, 4 threads / 1 (plain: processes), ") + load;
  const std::string plain_figure = figure(median[kPlain4], median[kPlain1]);
  const double plain_scaling = median[kPlain4] / median[kPlain1];
  PrintRow(processes_label.c_str(), figure(median[kOurs4], median[kOurs1]), plain_figure,
           Number((median[kOurs4] / median[kOurs1]) / plain_scaling, "%.2f"), "≥ 0.9 of plain");
  PrintRow(threads_label.c_str(), figure(median[kOursThreads4], median[kOurs1]), plain_figure,
           Number((median[kOursThreads4] / median[kOurs1]) / plain_scaling, "%.2f"),
           "≥ 0.9 of plain");
  if (!goals) return;
  AddGoal("processes scaling, 4 / 1, " + std::string(load), figure(median[kOurs4], median[kOurs1]),
          plain_figure, relative(kOurs4, kOurs1), "%.2f", true, 0.9, "≥ 0.9 of plain's");
  AddGoal("threads scaling, 4 / 1, " + std::string(load),
          figure(median[kOursThreads4], median[kOurs1]), plain_figure,
          relative(kOursThreads4, kOurs1), "%.2f", true, 0.9, "≥ 0.9 of plain processes'");
}

struct ClientFigures {
  double calls_per_second = 0;
  double syscalls = -1;
  std::vector<double> runs;  // calls/s of each run
};

// The arguments of a client peer making `calls` calls to the plain server on `port`.
std::vector<std::string> ClientArgs(uint16_t port, const std::string& request, long calls) {
  std::vector<std::string> list = {
      "--port", std::to_string(port), "--calls", std::to_string(calls), "--file", request};
  for (int a = 1; a <= kServerAddresses; ++a) {
    list.push_back("--server");
    list.push_back("127.0.0." + std::to_string(a));
  }
  return list;
}

// The two client peers take turns within each run, so that a change in the machine's other
// load falls on both alike.
void MeasureClients(uint16_t port, const std::string& request, const Settings& settings,
                    ClientFigures& z, ClientFigures& p) {
  const std::array<std::pair<const char*, ClientFigures*>, 2> peers = {
      {{"rpc-client", &z}, {"plain-client", &p}}};
  for (int i = 0; i < settings.runs; ++i) {
    for (const auto& [peer, figures] : peers) {
      const auto result = zorvanetic::testing::RunProcess(
          PeerPath(peer), ClientArgs(port, request, static_cast<long>(8000 * settings.seconds)),
          10min);
      const nlohmann::json json = nlohmann::json::parse(result.out, nullptr, false);
      figures->runs.push_back(json.is_discarded() ? 0.0 : json.value("calls_per_second", 0.0));
    }
  }
  for (const auto& [peer, figures] : peers) {
    figures->calls_per_second = Median(figures->runs);
    // The calls' own system calls: a run of N calls less a run of none (start-up, exit).
    constexpr long kCounted = 5000;
    std::string out;
    const int64_t with_calls =
        bench::CountSystemCallsOfRun(PeerPath(peer), ClientArgs(port, request, kCounted), &out);
    const int64_t without =
        bench::CountSystemCallsOfRun(PeerPath(peer), ClientArgs(port, request, 0), &out);
    if (with_calls >= 0 && without >= 0) {
      figures->syscalls = static_cast<double>(with_calls - without) / kCounted;
    }
  }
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

// One zorvanetic-bench run of `seconds` against `port` with 4 threads calling from source
// addresses of their own, as bench/rate_latency.sh runs it; its JSON result.
nlohmann::json Generate(uint16_t port, const std::vector<std::string>& load, double seconds) {
  std::vector<std::string> args = {
      "--server", "127.0.0.1", "--port",        std::to_string(port), "--threads",
      "4",        "--json",    "--no-progress", "--duration",         Number(seconds, "%.3f")};
  for (int s = 2; s <= 9; ++s)
    args.insert(args.end(), {"--source", "127.0.0." + std::to_string(s)});
  args.insert(args.end(), load.begin(), load.end());
  BackgroundProcess process(ToolPath("zorvanetic-bench"), args);
  std::string line;
  if (!process.ReadLine(&line, 10min)) return nlohmann::json::object();
  const nlohmann::json result = nlohmann::json::parse(line, nullptr, false);
  return result.is_discarded() ? nlohmann::json::object() : result;
}

double LatencyMs(const nlohmann::json& result, const char* percentile) {
  if (!result.contains("latency_ms")) return 0;
  return result["latency_ms"].value(percentile, 0.0);
}

// Latency at a fixed offered load (open loop, each call's latency from when it was due): the
// plain server's highest rate in a closed loop, then 50 % and 80 % of it against both servers,
// which take turns within each run.
void RateRows(const std::string& answer_file, const Settings& settings) {
  Server ours(ToolPath("zorvanetic-serve"), {"--port", "0"});
  Server plain(PeerPath("plain-server"), {"--port", "0", "--file", answer_file});
  const double max = Generate(plain.port(), {"--concurrency", "32"}, settings.seconds)
                         .value("calls_per_second", 0.0);
  if (max <= 0) return;
  for (int share : {50, 80}) {
    const std::string rate = Number(max * share / 100);
    std::vector<double> ours_p99, ours_p999, plain_p99, plain_p999;
    for (int run = 0; run < settings.runs; ++run) {
      const nlohmann::json p = Generate(plain.port(), {"--rate", rate}, settings.seconds);
      const nlohmann::json z = Generate(ours.port(), {"--rate", rate}, settings.seconds);
      plain_p99.push_back(LatencyMs(p, "p99"));
      plain_p999.push_back(LatencyMs(p, "p99.9"));
      ours_p99.push_back(LatencyMs(z, "p99"));
      ours_p999.push_back(LatencyMs(z, "p99.9"));
    }
    const std::string at =
        " at " + std::to_string(share) + " % of plain's most (" + rate + "/s), ms";
    PrintRow(("p99" + at).c_str(), Number(Median(ours_p99), "%.3f"),
             Number(Median(plain_p99), "%.3f"),
             Number(Median(ours_p99) / Median(plain_p99), "%.2f×"), "≤ 1.5×");
    PrintRow(("p99.9" + at).c_str(), Number(Median(ours_p999), "%.3f"),
             Number(Median(plain_p999), "%.3f"),
             Number(Median(ours_p999) / Median(plain_p999), "%.2f×"), "≤ 1.5×");
    AddGoal("p99" + at, Number(Median(ours_p99), "%.3f"), Number(Median(plain_p99), "%.3f"),
            Ratios(ours_p99, plain_p99), "%.2f", false, 1.5, "≤ 1.5× plain");
    AddGoal("p99.9" + at, Number(Median(ours_p999), "%.3f"), Number(Median(plain_p999), "%.3f"),
            Ratios(ours_p999, plain_p999), "%.2f", false, 1.5, "≤ 1.5× plain");
  }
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
      Server plain(PeerPath("plain-server"), {"--port", "0", "--file", answer_file});
      MeasureServers(ours, plain, settings, z_figures, p_figures);
    }
    PrintServerRows(z_figures, p_figures);
  }
  if (settings.Runs("scale")) {
    PrintScaleRows("8 clients with one call each, calls/s", 1, answer_file, settings, false);
    PrintScaleRows("8 clients with 8 calls each, calls/s", 8, answer_file, settings, true);
  }

  if (settings.Runs("client")) {
    Server fast(PeerPath("plain-server"), {"--port", "0", "--file", answer_file});
    ClientFigures z_client;
    ClientFigures p_client;
    MeasureClients(fast.port(), request, settings, z_client, p_client);
    PrintRow("client, 1 thread, calls/s against a fast server", Number(z_client.calls_per_second),
             Number(p_client.calls_per_second),
             Number(z_client.calls_per_second / p_client.calls_per_second, "%.2f"), "≥ 0.95");
    PrintRow("system calls per client call", Syscalls(z_client.syscalls),
             Syscalls(p_client.syscalls), Number(z_client.syscalls - p_client.syscalls, "%+.1f"),
             "≤ plain + 2");
    AddGoal("client calls/s, 1 thread, against the plain server", Number(z_client.calls_per_second),
            Number(p_client.calls_per_second), Ratios(z_client.runs, p_client.runs), "%.2f", true,
            0.95, "≥ 0.95 of plain");
    // Counted once (a count does not vary from run to run as a rate does).
    if (z_client.syscalls >= 0 && p_client.syscalls >= 0) {
      AddGoal("system calls per client call", Syscalls(z_client.syscalls),
              Syscalls(p_client.syscalls), {z_client.syscalls - p_client.syscalls}, "%+.1f", false,
              2.0, "≤ plain + 2");
    }
  }

  if (settings.Runs("memory")) {
    Server ours(ToolPath("zorvanetic-serve"), {"--port", "0"});
    Server ours_threads(ToolPath("zorvanetic-serve"), {"--port", "0", "--threads", "4"});
    Server plain(PeerPath("plain-server"), {"--port", "0", "--file", answer_file});
    std::vector<double> z_per, t_per, p_per, z_kept, p_kept, t_kept, threads_over_one;
    for (int run = 0; run < settings.runs; ++run) {
      const MemoryFigures z_memory = MeasureMemory(ours, settings.idle_connections);
      const MemoryFigures t_memory = MeasureMemory(ours_threads, settings.idle_connections);
      const MemoryFigures p_memory = MeasureMemory(plain, settings.idle_connections);
      z_per.push_back(z_memory.per_idle_connection);
      t_per.push_back(t_memory.per_idle_connection);
      p_per.push_back(p_memory.per_idle_connection);
      z_kept.push_back(z_memory.kept_after_close);
      t_kept.push_back(t_memory.kept_after_close);
      p_kept.push_back(p_memory.kept_after_close);
      threads_over_one.push_back(z_memory.per_idle_connection > 0
                                     ? t_memory.per_idle_connection / z_memory.per_idle_connection
                                     : 0);
    }
    PrintRow("user memory per idle connection, bytes", Number(Median(z_per)), Number(Median(p_per)),
             "", "≤ 512");
    PrintRow("user memory per idle connection, 4 threads, bytes", Number(Median(t_per)),
             Number(Median(p_per)), Number(Median(threads_over_one), "%.2f of 1 loop's"),
             "≤ 1 loop's");
    PrintRow("resident memory kept after the idle connections closed, MB",
             Number(Median(z_kept) / 1e6, "%+.1f"), Number(Median(p_kept) / 1e6, "%+.1f"), "",
             "within 10 MB of before");
    PrintRow("resident memory kept after the idle connections closed, 4 threads, MB",
             Number(Median(t_kept) / 1e6, "%+.1f"), Number(Median(p_kept) / 1e6, "%+.1f"), "",
             "within 10 MB of before");
    AddGoal("user memory per idle connection, bytes", Number(Median(z_per)), Number(Median(p_per)),
            z_per, "%.0f", false, 512, "≤ 512");
    AddGoal("memory for the idle connections, 4 threads / 1 loop",
            Number(Median(t_per)) + " / " + Number(Median(z_per)), "", threads_over_one, "%.2f",
            false, 1.0, "≤ 1");
    std::vector<double> kept_mb;
    for (double kept : z_kept) kept_mb.push_back(kept / 1e6);
    AddGoal("resident memory kept after the burst, MB", Number(Median(z_kept) / 1e6, "%+.1f"),
            Number(Median(p_kept) / 1e6, "%+.1f"), kept_mb, "%+.1f", false, 10,
            "within 10 MB of before");
  }
  if (settings.Runs("rate")) RateRows(answer_file, settings);
  if (settings.Runs("parse")) ParseRows();
  PrintGoals(settings, LoadAverage());
  std::remove(request.c_str());
  std::remove(answer_file.c_str());
  return 0;
}
