/*
 * Turns the command line of zorvanetic-serve into a checked ServeOptions, or into an exit status
 * when the tool is to leave at once. ReadCommandLine registers the options; parsing writes texts
 * and flags straight into ServeOptions, while numbers land as strings in Texts and AccessTexts.
 * Store then converts those strings with Number, each against its own range, and calls StoreAccess
 * and StoreTls, which try the allow-list and the TLS files on a throwaway server. The first check
 * that fails supplies the one reason shown. Parsing has to come before Store, since the checks ask
 * the parser which options were given.
 */
#include "serve_options.h"

#include "common/command_line.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/record/line_text.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::serve_tool {
namespace {

// Written out by hand: an option registered in ReadCommandLine or its helpers has to be added here
// as well to appear in the usage text.
constexpr char kUsage[] =
    "usage: zorvanetic-serve --port PORT [--message TEXT] [--clear] [--delay-ms MS] [--log]\n"
    "                        [--processes N] [--threads N] [--max-message-bytes N]\n"
    "                        [--idle-timeout SECONDS] [--stats-interval SECONDS]\n"
    "                        [--max-held-bytes N] [--allow LIST]\n"
    "                        [--max-connections-per-address N]\n"
    "                        [--tls-cert FILE --tls-key FILE [--tls-client-ca FILE]]\n";

constexpr char kDescription[] =
    "Serves every request with an answer: a small echo server for trying out clients.";

constexpr char kFooter[] =
    "Stops cleanly on SIGINT or SIGTERM.\n"
    "\n"
    "Under a service manager: listening sockets it hands over (LISTEN_FDS and LISTEN_PID,\n"
    "descriptors from 3 on) are served instead of --port, which may then be left out;\n"
    "with NOTIFY_SOCKET set, READY=1 and a STATUS= line are sent once listening, and\n"
    "STOPPING=1 when told to stop.\n";

// The numbers as given, checked by the tool itself.
struct Texts {
  // Strings rather than integers, so that a bad value is answered in the tool's own words, with
  // its range. An option left out and one given as "--name=" both leave an empty string here,
  // which is why Number asks the parser for the count first.
  std::string port, delay_ms, processes, threads, max_message_bytes, idle_timeout, stats_interval,
      max_held_bytes;
};

// --allow and --max-connections-per-address, as given.
struct AccessTexts {
  std::string max_connections_per_address;
};

// Binds --allow straight to the options, since it stays text, but the cap to `t`, to be converted
// later in StoreAccess. The parser keeps references to both, so they have to live until parsing is
// over.
void AddAccessOptions(CLI::App& app, ServeOptions& options, AccessTexts& t) {
  app.add_option("--allow", options.allow,
                 "let only these clients connect: IPv4 and IPv6 addresses and prefixes,\n"
                 "comma-separated (\"127.0.0.0/8, ::1, 192.0.2.0/24\"); an IPv4 client\n"
                 "matches the IPv4 entries. Others are closed at once, without a slot.\n"
                 "Default: everyone")
      ->type_name("LIST");
  app.add_option("--max-connections-per-address", t.max_connections_per_address,
                 "the most connections open at once from one client address (0 to\n"
                 "32767; default 0: no cap); one past it is closed at once and the\n"
                 "other addresses are served")
      ->type_name("N");
}

void AddTlsOptions(CLI::App& app, ServeOptions& options) {
  app.add_option("--tls-cert", options.tls_cert,
                 "speak TLS (1.2 or later) on every connection, with this certificate\n"
                 "(PEM, with its chain); needs --tls-key. Plain clients are then closed")
      ->type_name("FILE");
  app.add_option("--tls-key", options.tls_key, "the key of --tls-cert (PEM)")->type_name("FILE");
  app.add_option("--tls-client-ca", options.tls_client_ca,
                 "require every client to present a certificate of these authorities\n"
                 "(PEM); needs --tls-cert")
      ->type_name("FILE");
}

// The files are read by a server as the workers will, so that a bad one is said at once.
std::optional<std::string> StoreTls(const CLI::App& app, const ServeOptions& o) {
  const bool cert = app.count("--tls-cert") > 0;
  const bool key = app.count("--tls-key") > 0;
  if (cert != key) return std::string("--tls-cert and --tls-key go together");
  // With --tls-client-ca alone, both flags above are false and therefore equal, so the pairing
  // test lets it through and this one has to catch it.
  if (app.count("--tls-client-ca") > 0 && !cert) {
    return std::string("--tls-client-ca needs --tls-cert and --tls-key");
  }
  if (!cert) return std::nullopt;
  // The loop is never run and the server lives only for this block: the call to SetTls is wanted
  // for the Error it may throw, whose description becomes the reason. Exceptions of other types
  // pass through to the caller.
  try {
    platform::EventLoop loop;
    RpcServerMU probe(loop, 1);
    probe.SetTls({o.tls_cert, o.tls_key, o.tls_client_ca});
  } catch (const Error& e) {
    return e.Description();
  }
  return std::nullopt;
}

// Reads `text` into `value` when it is a whole number in [low, high]; the reason otherwise.
// An option given as "--name=" has an empty value, which is no number.
template <typename T>
std::optional<std::string> Number(const CLI::App& app, const char* name, const std::string& text,
                                  long long low, long long high, const char* what, T& value) {
  if (app.count(name) == 0) return std::nullopt;  // not given: the default stays
  // For --processes 300 the range is 1 to 256, so `number` stays empty and the reason reads:
  // --processes wants a number from 1 to 256, not "300".
  std::optional<long long> number = tools::ParseWholeNumber(text, low, high);
  if (!number) return std::string(name) + " wants " + what + ", not \"" + text + "\"";
  // Reached only for a number in range, so a bad one leaves `value` as it was. The cast loses
  // nothing as long as the caller's range fits T: INT64_MAX is passed only for size_t fields, and
  // the int32_t ones get small bounds such as 86400000.
  value = static_cast<T>(*number);
  return std::nullopt;
}

std::optional<std::string> StoreAccess(const CLI::App& app, const AccessTexts& t, ServeOptions& o);

// Stops at the first bad option and returns its reason. Options handled before it are already
// stored in `o` by then, so `o` is fit for use only when nothing is returned. The plain range
// checks come first, then the two checks that build a server.
std::optional<std::string> Store(const CLI::App& app, const Texts& t, const AccessTexts& a,
                                 ServeOptions& o) {
  // The answer carries the message on a line of its own: the server would refuse it.
  if (!IsLineText(o.message)) return "--message must not hold a line break";
  // Port 0 is a real choice, so it passes; the default of -1 lies outside the range and stays only
  // when --port was not given.
  if (auto r = Number(app, "--port", t.port, 0, 65535, "a number from 0 to 65535", o.port))
    return r;
  // The upper bound is one day, 24 * 60 * 60 * 1000 milliseconds, well inside int32_t.
  if (auto r = Number(app, "--delay-ms", t.delay_ms, 0, 86400000,
                      "a number of milliseconds from 0 to 86400000", o.delay_ms)) {
    return r;
  }
  // Zero is refused here, unlike for the delay and the timeouts: at least one process, and below
  // at least one thread, has to serve.
  if (auto r =
          Number(app, "--processes", t.processes, 1, 256, "a number from 1 to 256", o.processes)) {
    return r;
  }
  if (auto r = Number(app, "--threads", t.threads, 1, 256, "a number from 1 to 256", o.threads)) {
    return r;
  }
  if (auto r = Number(app, "--max-message-bytes", t.max_message_bytes, 1, INT64_MAX,
                      "a number of bytes from 1 up", o.max_message_bytes)) {
    return r;
  }
  if (auto r = Number(app, "--idle-timeout", t.idle_timeout, 0, 86400,
                      "a number of seconds from 0 to 86400", o.idle_timeout)) {
    return r;
  }
  if (auto r = Number(app, "--max-held-bytes", t.max_held_bytes, 1, INT64_MAX,
                      "a number of bytes from 1 up", o.max_held_bytes)) {
    return r;
  }
  // StatsReporter multiplies this by 1000 in int32_t: 86400 gives 86400000, which fits, while a
  // bound above 2147483 would let that product overflow.
  if (auto r = Number(app, "--stats-interval", t.stats_interval, 0, 86400,
                      "a number of seconds from 0 to 86400", o.stats_interval)) {
    return r;
  }
  if (auto r = StoreAccess(app, a, o)) return r;
  if (auto r = StoreTls(app, o)) return r;
  // Asks whether --port was given, not what it holds, since 0 is a valid port. Coming last, it is
  // reported only when the values that were given have passed their checks; a single handed-over
  // descriptor is enough to do without it.
  if (app.count("--port") == 0 && o.listening_descriptors.empty()) {
    return std::string("--port is required");
  }
  return std::nullopt;
}

// The list is checked by the server that will use it, so that the tool accepts exactly
// what the library does.
std::optional<std::string> StoreAccess(const CLI::App& app, const AccessTexts& t, ServeOptions& o) {
  // The bound comes from the library, while the reason here and the help of the option spell it
  // out as 32767: a change of kMaxSlots needs both texts changed too.
  if (auto r = Number(app, "--max-connections-per-address", t.max_connections_per_address, 0,
                      RpcServerMU::kMaxSlots, "a number from 0 to 32767",
                      o.max_connections_per_address)) {
    return r;
  }
  if (o.allow.empty()) return std::nullopt;
  try {
    platform::EventLoop loop;
    RpcServerMU probe(loop, 1);
    probe.SetAllowedClients(o.allow);
  } catch (const Error&) {
    // The library's own description is dropped for a reason that names the option and quotes the
    // list as typed; StoreTls passes the description on instead.
    return "--allow wants IPv4 or IPv6 addresses or prefixes, comma-separated, not \"" + o.allow +
           "\"";
  }
  return std::nullopt;
}

}  // namespace

// Writes `*exit_status` only on the two paths that return nothing; when options are returned it is
// left as it was.
std::optional<ServeOptions> ReadCommandLine(int argc, const char* const* argv,
                                            std::vector<int> listening_descriptors,
                                            int* exit_status) {
  ServeOptions options;
  options.listening_descriptors = std::move(listening_descriptors);
  Texts t;
  tools::CommandLine line("zorvanetic-serve", kUsage, kDescription, kFooter);
  line.AddExitStatus(0, "stopped cleanly, on SIGINT or SIGTERM");
  line.AddExitStatus(1, "the port cannot be listened on, or a worker process or thread failed");
  line.AddExitStatus(2, "usage error");
  line.AddExample("zorvanetic-serve --port 5000",
                  "answers every call on port 5000 with its own parameters");
  line.AddExample("zorvanetic-serve --port 0 --message Priced --clear --log",
                  "on a port the system chooses (said on the first line), answers \"Priced\"\n"
                  "without parameters and logs each request as a JSON line");
  CLI::App& app = line.App();
  app.set_help_flag("-h,--help", "show this help");
  app.add_option("--port", t.port,
                 "TCP port to listen on, 0 to 65535; 0 lets the system choose.\n"
                 "The first line written is \"listening on port N\" with the real port.\n"
                 "Not needed when the service manager hands over the listening socket")
      ->type_name("PORT");
  app.add_option("--message", options.message,
                 "FunctionReturnMessage of every answer (default \"OK\")")
      ->type_name("TEXT");
  line.AddFlag("--clear", options.clear,
               "answer without parameters; by default the request's parameters\n"
               "are sent back unchanged");
  app.add_option("--delay-ms", t.delay_ms,
                 "answer each request MS milliseconds after it arrived (default 0:\n"
                 "at once); other connections are served meanwhile")
      ->type_name("MS");
  line.AddFlag("--log", options.log,
               "write one JSON object per announced request to standard output, one\n"
               "line each: RequestID, ClientAddress, ClientPort, ClientHostName,\n"
               "ClientApplicationName, ServerAddress, ServerApplicationName,\n"
               "ServerFunctionName and Parameters as [name, value] pairs. If standard\n"
               "output fails (its reader went away), that is said once on standard\n"
               "error and logging stops; serving goes on");
  app.add_option("--processes", t.processes,
                 "serve from N worker processes (1 to 256, default 1) that share the\n"
                 "port (SO_REUSEPORT), each with its own loop; the kernel spreads the\n"
                 "connections over them. SIGINT or SIGTERM to the first process stops\n"
                 "them all; a worker that dies stops the others (exit status 1)")
      ->type_name("N");
  app.add_option("--threads", t.threads,
                 "serve from N loops (1 to 256, default 1), each on a thread of its own\n"
                 "in the one process, sharing the port (SO_REUSEPORT) as processes do;\n"
                 "with --processes, each worker runs N. SIGINT or SIGTERM stops them\n"
                 "all; a thread that fails stops the others (exit status 1). With\n"
                 "--stats-interval, each thread writes its own lines, with \"thread\"")
      ->type_name("N");
  app.add_option("--max-message-bytes", t.max_message_bytes,
                 "the largest request taken, in bytes of its text as kept (UTF-8;\n"
                 "default 67108864, 64 MiB); a larger one's connection is closed.\n"
                 "A connection at the limit costs under about 2.5 N of memory")
      ->type_name("N");
  app.add_option("--idle-timeout", t.idle_timeout,
                 "close a connection that sends nothing for SECONDS while its\n"
                 "request is incomplete, or after its answer, also when the client\n"
                 "has not taken the answer by then (default 60; 0: never). A request\n"
                 "waiting for its answer is never closed this way")
      ->type_name("SECONDS");
  app.add_option("--stats-interval", t.stats_interval,
                 "every SECONDS (1 to 86400; default 0: never), and once at exit, write\n"
                 "one JSON object of counters to standard error, one line each:\n"
                 "stats (\"interval\" or \"exit\"), time, pid, connections_open,\n"
                 "connections_accepted, connections_refused, tls_failures (connections\n"
                 "closed for a failed TLS handshake), requests, calls_served,\n"
                 "errors and errors_by_kind (by error number), bytes_in and bytes_out\n"
                 "(request and answer text). With --processes, each worker writes its own")
      ->type_name("SECONDS");
  app.add_option("--max-held-bytes", t.max_held_bytes,
                 "the most bytes all connections together may hold in requests (as\n"
                 "--max-message-bytes counts them) and answers the kernel has not taken\n"
                 "(default 1073741824, 1 GiB); a connection whose request or answer\n"
                 "would pass it is closed, and the others are served")
      ->type_name("N");
  AccessTexts access;
  AddAccessOptions(app, options, access);
  AddTlsOptions(app, options);

  // A status means that parsing has settled the matter, for the help as much as for an error.
  // Returning before Store keeps a missing --port from turning a request for help into a usage
  // error.
  if (std::optional<int> status = line.Parse(argc, argv)) {
    *exit_status = *status;
    return std::nullopt;
  }
  if (std::optional<std::string> reason = Store(app, t, access, options)) {
    *exit_status = line.UsageError(*reason);
    return std::nullopt;
  }
  return options;
}

}  // namespace zorvanetic::serve_tool
