// zorvanetic-bench: a load generator for Zorvanetic servers, one connection per call.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_options.h"
#include "load_generator.h"
#include "load_report.h"
#include "record/message_parser.h"
#include "tls_calls.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/record/call_fields.h"
#include "zorvanetic/record/message_composer.h"
#include "zorvanetic/record/message_keys.h"
#include "zorvanetic/record/parameter_list.h"

namespace {

using namespace zorvanetic::bench_tool;

constexpr int kExitAllAnswered = 0;
constexpr int kExitSomeFailed = 1;
// The status for a bad command line is not listed here; it comes from ReadCommandLine.
constexpr int kExitCannotStart = 3;

// The request sent by default: Orders calls Stock.GetPrice with three parameters.
std::string DefaultRequest() {
  zorvanetic::ParameterList params;
  params.SetParameterValue("Item", zorvanetic::Variant("A-100"));
  params.SetParameterValue("Qty", zorvanetic::Variant("3"));
  params.SetParameterValue("Note", zorvanetic::Variant("two\r\nlines"));
  // Fixed answers take the place of the real machine's address, port and host name, so composing
  // the request needs no open connection.
  const zorvanetic::LocalEndpoint from{[] { return std::string("192.0.2.20"); },
                                       [] { return int32_t{1055}; },
                                       [] { return std::string("WS01"); }};
  std::string request;
  zorvanetic::ComposeRequest(request, {"Orders", "192.0.2.10", 5000, "Stock", "GetPrice"}, params,
                             from);
  return request;
}

// The parameters of `request` as an echoing server sends them back; false when the
// text is not a request that parses.
bool RequestParameters(const std::string& request,
                       std::vector<std::pair<std::string, std::string>>* out) {
  std::string version;
  zorvanetic::CallFields fields;
  zorvanetic::ParameterList params;
  const auto keys = zorvanetic::RequestTable(fields);
  if (zorvanetic::ParseMessage(request, version, keys, params) ||
      version != zorvanetic::keys::kVersionValue) {
    return false;
  }
  const int32_t columns = params.Columns();
  if (columns == 1 && params.Name(1).empty() && params.Value(1).empty()) return true;
  for (int32_t i = 1; i <= columns; ++i) out->emplace_back(params.Name(i), params.Value(i));
  return true;
}

// Writes by size, so NUL bytes in the text go out too, and flushes at once.
void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Leaves `bytes` as it was when the file cannot be opened. Binary mode keeps the line ends of the
// request exactly as stored.
bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The wall clock now, as 2027-01-02T00:00:00.000Z.
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char out[40];
  std::snprintf(out, sizeof out, "%s.%03dZ", text, static_cast<int>(ms));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int exit_status = 0;
  const std::optional<BenchOptions> parsed = ReadCommandLine(argc, argv, &exit_status);
  if (!parsed) return exit_status;
  const BenchOptions& options = *parsed;

  Workload workload;
  workload.request = DefaultRequest();
  if (!options.request_file.empty() && !ReadFile(options.request_file, &workload.request)) {
    Write(stderr, "zorvanetic-bench: cannot read " + options.request_file + "\n");
    return kExitCannotStart;
  }
  workload.expect_echo = options.expect_echo;
  if (options.expect_echo && !RequestParameters(workload.request, &workload.echoed)) {
    Write(stderr, "zorvanetic-bench: --expect-echo: " + options.request_file +
                      " is not a request whose parameters can be read\n");
    return kExitCannotStart;
  }
  Target target;
  std::string error;
  if (!ResolveTarget(options.server, options.port, &target, &error)) {
    Write(stderr, "zorvanetic-bench: " + error + "\n");
    return kExitCannotStart;
  }

  std::vector<Target> sources(options.sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!ResolveTarget(options.sources[i], 0, &sources[i], &error)) {
      Write(stderr, "zorvanetic-bench: --source wants a numeric address: " + error + "\n");
      return kExitCannotStart;
    }
  }

  if (options.tls) {
    // The TLS files are read once here, so that one that cannot be used stops the run at once.
    if (!TlsCalls::Make(options, &error)) {
      Write(stderr, "zorvanetic-bench: " + error + "\n");
      return kExitCannotStart;
    }
    // OpenSSL writes to its sockets without MSG_NOSIGNAL: a server that has gone must end
    // that call with an error, not the tool.
    std::signal(SIGPIPE, SIG_IGN);
  }

  // Every loop runs on a thread of its own with its own results; they are merged at the end.
  const bool show_progress = options.progress && ::isatty(STDERR_FILENO);
  const size_t loops = static_cast<size_t>(options.threads);
  std::vector<LoadResult> results(loops);
  std::unique_ptr<LiveCounts[]> live(new LiveCounts[loops]);
  std::vector<std::thread> threads;
  std::atomic<size_t> finished{0};
  RunInfo run{&options, workload.request.size(), UtcNow(), ""};
  const auto begin = std::chrono::steady_clock::now();
  for (size_t i = 0; i < loops; ++i) {
    const Share share{static_cast<int32_t>(i), static_cast<int32_t>(loops), begin};
    threads.emplace_back([&, share, i] {
      results[i] = RunLoad(target, sources, workload, options, share, live[i]);
      finished.fetch_add(1);
    });
  }
  auto next_progress = begin + std::chrono::seconds(1);
  while (finished.load() < loops) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto now = std::chrono::steady_clock::now();
    if (show_progress && now >= next_progress) {
      next_progress = now + std::chrono::seconds(1);
      int64_t answered = 0, errors = 0;
      for (size_t i = 0; i < loops; ++i) {
        answered += live[i].answered.load(std::memory_order_relaxed);
        errors += live[i].errors.load(std::memory_order_relaxed);
      }
      const double seconds = std::chrono::duration<double>(now - begin).count();
      Write(stderr,
            std::string("\r").append(ProgressLine(seconds, answered, errors)).append("\033[K"));
    }
  }
  for (std::thread& thread : threads) thread.join();
  const auto end = std::chrono::steady_clock::now();
  run.end = UtcNow();
  if (show_progress) Write(stderr, "\r\033[K");

  LoadResult result;
  for (LoadResult& part : results) result.Merge(std::move(part));
  result.seconds = std::chrono::duration<double>(end - begin).count();
  Write(stdout, options.json ? ReportJson(result, run) : ReportText(result, options));
  return result.errors == 0 && result.answered > 0 ? kExitAllAnswered : kExitSomeFailed;
}
