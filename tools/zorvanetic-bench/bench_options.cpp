#include "bench_options.h"

#include <CLI/CLI.hpp>

#include "common/version_line.h"

namespace zorvanetic::bench_tool {

namespace {

constexpr int kExitUsage = 2;

}  // namespace

ParsedCommandLine ParseBenchOptions(int argc, const char* const* argv) {
  BenchOptions options;
  CLI::App app{
      "Load generator for Zorvanetic servers: makes calls with one connection each, from\n"
      "CONCURRENCY clients at once on one loop, and prints calls/s, errors and latency\n"
      "percentiles.",
      "zorvanetic-bench"};
  app.add_option("--server", options.server, "Server address or host name")->required();
  app.add_option("--port", options.port, "Server port")->required()->check(CLI::Range(1, 65535));
  app.add_option("--concurrency,-c", options.concurrency, "Calls in flight at once (default 1)")
      ->check(CLI::Range(1, 10000));
  auto* duration = app.add_option("--duration", options.duration_s,
                                  "Seconds to keep starting calls (default 10)")
                       ->check(CLI::Range(0.001, 86400.0));
  int64_t calls = 0;
  auto* calls_option =
      app.add_option("--calls", calls, "Number of calls to make instead of a duration")
          ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
  duration->excludes(calls_option);
  app.add_option("--request", options.request_file,
                 "File whose bytes are sent as the request (default: a 400-byte request)")
      ->check(CLI::ExistingFile);
  app.add_option("--source", options.sources,
                 "Local address to call from; repeat it to take turns between several "
                 "(each gives the calls its own ports, see \"Scaling out\")")
      ->type_size(1)
      ->allow_extra_args(false);
  app.add_option("--call-timeout", options.call_timeout_s,
                 "Seconds after which an unanswered call counts as an error (default 10)")
      ->check(CLI::Range(0.001, 3600.0));
  app.add_flag("--json", options.json, "Print the result as one JSON object");
  bool no_progress = false;
  app.add_flag("--no-progress", no_progress, "Never show the progress line");
  app.set_version_flag("--version", "", "Show the version and exit");

  ParsedCommandLine parsed;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    parsed.out = app.help();
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.out = tools::VersionLine("zorvanetic-bench");
    return parsed;
  } catch (const CLI::ParseError& e) {
    parsed.exit_code = kExitUsage;
    parsed.err = "zorvanetic-bench: " + std::string(e.what()) + "\nRun with --help for usage.\n";
    return parsed;
  }
  if (*calls_option) options.calls = calls;
  options.progress = !no_progress;
  parsed.options = options;
  return parsed;
}

}  // namespace zorvanetic::bench_tool
