#include "bench_options.h"

#include "common/command_line.h"

namespace zorvanetic::bench_tool {
namespace {

constexpr char kUsage[] =
    "usage: zorvanetic-bench --server HOST --port PORT [--concurrency N] [--rate CALLS/S]\n"
    "                        [--threads N] [--duration SECONDS | --calls N]\n"
    "                        [--request FILE] [--expect-echo] [--source ADDRESS ...]\n"
    "                        [--call-timeout SECONDS] [--json] [--no-progress]\n"
    "                        [--tls [--tls-ca FILE] [--tls-cert FILE --tls-key FILE]\n"
    "                         [--tls-server-name NAME] [--no-tls-resumption]]\n";

constexpr char kDescription[] =
    "Load generator for Zorvanetic servers: makes calls with one connection each and\n"
    "prints calls/s, errors by kind, latency figures and a latency histogram. Every\n"
    "answer is read and checked: its version is 1.0, it ends with its end line, it is\n"
    "readable, and with --expect-echo it carries the request's parameters back.\n"
    "\n"
    "Without --rate the loop is closed: CONCURRENCY calls at once, each started when\n"
    "one ends, latency from its start. With --rate the loop is open: calls are due at\n"
    "a fixed rate whatever the server does, and each call's latency is counted from\n"
    "when it was due, so a slow answer shows in every call it held up.";

constexpr char kFooter[] =
    "Errors are counted by kind: connect (no connection), reset, closed (closed before\n"
    "the end line), timeout (no answer within the call time-out), version (not 1.0),\n"
    "unreadable (the answer does not parse), echo (parameters not sent back as sent),\n"
    "io (another socket error), tls (the handshake failed: the server's certificate\n"
    "did not verify, or the server does not speak TLS).\n";

}  // namespace

std::optional<BenchOptions> ReadCommandLine(int argc, const char* const* argv, int* exit_status) {
  BenchOptions options;
  tools::CommandLine line("zorvanetic-bench", kUsage, kDescription, kFooter);
  line.AddExitStatus(0, "every call answered");
  line.AddExitStatus(1, "some failed or none was answered");
  line.AddExitStatus(2, "usage error (a request file that does not exist included)");
  line.AddExitStatus(3,
                     "it could not start (request file unreadable or, with --expect-echo, not\n"
                     "a request; address not resolvable; a TLS file that cannot be used)");
  line.AddExample("zorvanetic-bench --server 127.0.0.1 --port 5000 --concurrency 8 --duration 5",
                  "eight calls at once for five seconds: the most the server serves");
  line.AddExample("zorvanetic-bench --server 127.0.0.1 --port 5443 --tls --tls-ca ca.crt --json",
                  "calls over TLS, the server's certificate checked against ca.crt for\n"
                  "127.0.0.1, each call resuming the last one's session");
  line.AddExample(
      "zorvanetic-bench --server 127.0.0.1 --port 5000 --rate 5000 --threads 4 \\\n"
      "    --expect-echo --json",
      "5000 calls a second from four loops for ten seconds, each answer checked\n"
      "to echo the request, latencies from when each call was due, as JSON");
  CLI::App& app = line.App();
  app.add_option("--server", options.server, "server address or host name")
      ->type_name("HOST")
      ->required();
  app.add_option("--port", options.port, "server port, 1 to 65535")
      ->type_name("PORT")
      ->required()
      ->check(CLI::Range(1, 65535));
  auto* concurrency = app.add_option("--concurrency,-c", options.concurrency,
                                     "calls in flight at once, 1 to 100000 (default 1);\n"
                                     "with --rate the most in flight at once (default 1000)")
                          ->type_name("N")
                          ->check(CLI::Range(1, 100000));
  double rate = 0;
  auto* rate_option = app.add_option("--rate", rate,
                                     "calls per second, 0.1 to 10000000, due at fixed\n"
                                     "intervals (open loop)")
                          ->type_name("CALLS/S")
                          ->check(CLI::Range(0.1, 1e7));
  app.add_option("--threads", options.threads,
                 "loops to run, one per thread, 1 to 256 (default 1); the\n"
                 "calls, the concurrency and the rate are shared out among them")
      ->type_name("N")
      ->check(CLI::Range(1, 256));
  auto* duration = app.add_option("--duration", options.duration_s,
                                  "seconds to keep starting calls, 0.001 to 86400\n(default 10)")
                       ->type_name("SECONDS")
                       ->check(CLI::Range(0.001, 86400.0));
  int64_t calls = 0;
  auto* calls_option =
      app.add_option("--calls", calls, "number of calls to make instead of a duration,\nfrom 1 up")
          ->type_name("N")
          ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
  duration->excludes(calls_option);
  app.add_option(
         "--request", options.request_file,
         "file whose bytes are sent as the request\n(default: the worked request, 386 bytes)")
      ->type_name("FILE")
      ->check(CLI::ExistingFile);
  line.AddFlag("--expect-echo", options.expect_echo,
               "an answer must hold the request's parameters, names\n"
               "and values as sent (as zorvanetic-serve answers)");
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
  auto* tls = line.AddFlag("--tls", options.tls,
                           "make every call over TLS (1.2 or later), the server's\n"
                           "certificate verified; the report counts full and\n"
                           "resumed handshakes");
  app.add_option("--tls-ca", options.tls_ca,
                 "CA certificates (PEM) the server's certificate is checked\n"
                 "against (default: the system's store)")
      ->type_name("FILE")
      ->check(CLI::ExistingFile)
      ->needs(tls);
  auto* tls_cert = app.add_option("--tls-cert", options.tls_cert,
                                  "client certificate (PEM, with its chain) shown to a\n"
                                  "server that asks for one")
                       ->type_name("FILE")
                       ->check(CLI::ExistingFile)
                       ->needs(tls);
  auto* tls_key = app.add_option("--tls-key", options.tls_key, "the client certificate's key (PEM)")
                      ->type_name("FILE")
                      ->check(CLI::ExistingFile)
                      ->needs(tls);
  tls_cert->needs(tls_key);
  tls_key->needs(tls_cert);
  app.add_option("--tls-server-name", options.tls_server_name,
                 "name or address the server's certificate must hold\n"
                 "(default: --server)")
      ->type_name("NAME")
      ->needs(tls);
  bool no_resumption = false;
  line.AddFlag("--no-tls-resumption", no_resumption,
               "a full handshake on every call instead of resuming\n"
               "the session of the last one")
      ->needs(tls);
  line.AddFlag("--json", options.json, "print the result as one JSON object");
  bool no_progress = false;
  line.AddFlag("--no-progress", no_progress, "never show the progress line");

  if (std::optional<int> status = line.Parse(argc, argv)) {
    *exit_status = *status;
    return std::nullopt;
  }
  if (*calls_option) options.calls = calls;
  if (*rate_option) options.rate = rate;
  options.concurrency_given = concurrency->count() > 0;
  if (options.rate && !options.concurrency_given) options.concurrency = kDefaultRateConcurrency;
  if (options.threads > options.concurrency) {
    *exit_status = line.UsageError(
        "--threads must not exceed --concurrency: each loop makes "
        "at least one call at a time");
    return std::nullopt;
  }
  options.progress = !no_progress;
  options.tls_resume = !no_resumption;
  return options;
}

}  // namespace zorvanetic::bench_tool
