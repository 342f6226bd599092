/*
 * Turns the arguments of the load generator into a BenchOptions. Each option is bound to a field,
 * or to a local where the field's form differs, with its range checked by CLI11 during the parse.
 * The locals are carried over only after Parse has succeeded, and a run that is to end at once
 * yields an exit status instead of options.
 */
#include "bench_options.h"

#include "common/command_line.h"

namespace zorvanetic::bench_tool {
namespace {

// Ends with a line end because it is printed as it stands after a usage error; the help adds a
// blank line below it.
constexpr char kUsage[] =
    "usage: zorvanetic-bench --server HOST --port PORT [--concurrency N]\n"
    "                        [--duration SECONDS | --calls N] [--request FILE]\n"
    "                        [--source ADDRESS ...] [--call-timeout SECONDS] [--json]\n"
    "                        [--no-progress]\n";

constexpr char kDescription[] =
    "Load generator for Zorvanetic servers: makes calls with one connection each, from\n"
    "CONCURRENCY clients at once on one loop, and prints calls/s, errors and latency\n"
    "percentiles.";

constexpr char kFooter[] =
    "Exit codes: 0 every call answered, 1 some failed or none was answered, 2 usage\n"
    "error (a request file that does not exist included), 3 it could not start\n"
    "(request file unreadable, address not resolvable).\n";

}  // namespace

std::optional<BenchOptions> ReadCommandLine(int argc, const char* const* argv, int* exit_status) {
  BenchOptions options;
  tools::CommandLine line("zorvanetic-bench", kUsage, kDescription, kFooter);
  CLI::App& app = line.App();
  app.add_option("--server", options.server, "server address or host name")
      ->type_name("HOST")
      ->required();
  app.add_option("--port", options.port, "server port, 1 to 65535")
      ->type_name("PORT")
      ->required()
      ->check(CLI::Range(1, 65535));
  app.add_option("--concurrency,-c", options.concurrency,
                 "calls in flight at once, 1 to 10000 (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, 10000));
  // Kept in a variable so that it can be set against --calls below. Without either option the
  // field keeps its default of 10 seconds.
  auto* duration = app.add_option("--duration", options.duration_s,
                                  "seconds to keep starting calls, 0.001 to 86400\n(default 10)")
                       ->type_name("SECONDS")
                       ->check(CLI::Range(0.001, 86400.0));
  // A plain local, since options.calls must stay empty unless the option was given.
  int64_t calls = 0;
  auto* calls_option =
      app.add_option("--calls", calls, "number of calls to make instead of a duration,\nfrom 1 up")
          ->type_name("N")
          ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
  // Giving both is a parse error, so "--duration 5 --calls 100" ends with status 2 rather than one
  // silently winning.
  duration->excludes(calls_option);
  // ExistingFile refuses a missing path or a directory while parsing; whether the file can be read
  // is not tested here.
  app.add_option("--request", options.request_file,
                 "file whose bytes are sent as the request\n(default: a 400-byte request)")
      ->type_name("FILE")
      ->check(CLI::ExistingFile);
  // One value per use: in "--source A B" the B is not taken as a second address, so each address
  // needs its own --source.
  app.add_option("--source", options.sources,
                 "local address to call from; repeat it to take turns\nbetween several (each "
                 "gives the calls its own ports,\nsee \"Scaling out\")")
      ->type_name("ADDRESS")
      ->type_size(1)
      ->allow_extra_args(false);
  app.add_option(
         "--call-timeout", options.call_timeout_s,
         "seconds after which an unanswered call counts as an\nerror, 0.001 to 3600 (default 10)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.001, 3600.0));
  line.AddFlag("--json", options.json, "print the result as one JSON object");
  bool no_progress = false;
  line.AddFlag("--no-progress", no_progress, "never show the progress line");

  if (std::optional<int> status = line.Parse(argc, argv)) {
    *exit_status = *status;
    return std::nullopt;
  }
  // An option converts to true when it was on the command line. Otherwise calls stays empty, and
  // the run goes by duration.
  if (*calls_option) options.calls = calls;
  options.progress = !no_progress;
  return options;
}

}  // namespace zorvanetic::bench_tool
