#include "serve_options.h"

#include <charconv>
#include <string_view>

namespace zorvanetic::serve_tool {

const char kUsageLine[] =
    "usage: zorvanetic-serve --port PORT [--message TEXT] [--clear] [--delay-ms MS] [--log]"
    " [--processes N]\n"
    "                        [--max-message-bytes N] [--idle-timeout SECONDS]";

const char kHelpText[] =
    "Serves every request with an answer: a small echo server for trying out clients.\n"
    "\n"
    "  --port PORT      TCP port to listen on, 0 to 65535; 0 lets the system choose.\n"
    "                   The first line written is \"listening on port N\" with the real port.\n"
    "  --message TEXT   FunctionReturnMessage of every answer (default \"OK\").\n"
    "  --clear          Answer without parameters; by default the request's parameters\n"
    "                   are sent back unchanged.\n"
    "  --delay-ms MS    Answer each request MS milliseconds after it arrived (default 0:\n"
    "                   at once); other connections are served meanwhile.\n"
    "  --log            Write one JSON object per announced request to standard output, one\n"
    "                   line each: RequestID, ClientAddress, ClientPort, ClientHostName,\n"
    "                   ClientApplicationName, ServerAddress, ServerApplicationName,\n"
    "                   ServerFunctionName and Parameters as [name, value] pairs. If standard\n"
    "                   output fails (its reader went away), that is said once on standard\n"
    "                   error and logging stops; serving goes on.\n"
    "  --processes N    Serve from N worker processes (1 to 256, default 1) that share the\n"
    "                   port (SO_REUSEPORT), each with its own loop; the kernel spreads the\n"
    "                   connections over them. SIGINT or SIGTERM to the first process stops\n"
    "                   them all; a worker that dies stops the others (exit status 1).\n"
    "  --max-message-bytes N\n"
    "                   The largest request taken, in bytes of its text as kept (UTF-8;\n"
    "                   default 67108864, 64 MiB); a larger one's connection is closed.\n"
    "                   A connection at the limit costs under about 2.5 N of memory.\n"
    "  --idle-timeout SECONDS\n"
    "                   Close a connection that sends nothing for SECONDS while its\n"
    "                   request is incomplete, or after its answer (default 60; 0: never).\n"
    "                   A request waiting for its answer is never closed this way.\n"
    "  --help           Show this text and exit.\n"
    "  --version        Show the version and exit.\n"
    "\n"
    "Stops cleanly, with exit status 0, on SIGINT or SIGTERM. Exit status 1 when the port\n"
    "cannot be listened on, 2 for a usage error.\n";

namespace {

std::optional<int32_t> ParseNumber(std::string_view text, int32_t low, int32_t high) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<ServeOptions> ParseServeOptions(const std::vector<std::string>& args,
                                              std::string* error) {
  ServeOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    if (size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    const bool takes_value = name == "--port" || name == "--message" || name == "--delay-ms" ||
                             name == "--processes" || name == "--max-message-bytes" ||
                             name == "--idle-timeout";
    if (!takes_value && inline_value) {
      *error = "option " + name + " takes no value";
      return std::nullopt;
    }
    std::string value;
    if (takes_value) {
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        *error = "option " + name + " needs a value";
        return std::nullopt;
      }
    }
    if (name == "--port") {
      std::optional<int32_t> port = ParseNumber(value, 0, 65535);
      if (!port) {
        *error = "--port wants a number from 0 to 65535, not \"" + value + "\"";
        return std::nullopt;
      }
      options.port = *port;
    } else if (name == "--message") {
      options.message = value;
    } else if (name == "--delay-ms") {
      std::optional<int32_t> delay = ParseNumber(value, 0, 86400000);
      if (!delay) {
        *error =
            "--delay-ms wants a number of milliseconds from 0 to 86400000, not \"" + value + "\"";
        return std::nullopt;
      }
      options.delay_ms = *delay;
    } else if (name == "--processes") {
      std::optional<int32_t> processes = ParseNumber(value, 1, 256);
      if (!processes) {
        *error = "--processes wants a number from 1 to 256, not \"" + value + "\"";
        return std::nullopt;
      }
      options.processes = *processes;
    } else if (name == "--max-message-bytes") {
      size_t bytes = 0;
      const char* end = value.data() + value.size();
      auto [stop, failed] = std::from_chars(value.data(), end, bytes);
      if (value.empty() || failed != std::errc() || stop != end || bytes == 0) {
        *error = "--max-message-bytes wants a number of bytes from 1 up, not \"" + value + "\"";
        return std::nullopt;
      }
      options.max_message_bytes = bytes;
    } else if (name == "--idle-timeout") {
      std::optional<int32_t> seconds = ParseNumber(value, 0, 86400);
      if (!seconds) {
        *error = "--idle-timeout wants a number of seconds from 0 to 86400, not \"" + value + "\"";
        return std::nullopt;
      }
      options.idle_timeout = *seconds;
    } else if (name == "--clear") {
      options.clear = true;
    } else if (name == "--log") {
      options.log = true;
    } else if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else {
      *error = "unknown argument \"" + args[i] + "\"";
      return std::nullopt;
    }
  }
  if (!options.help && !options.version && options.port < 0) {
    *error = "--port is required";
    return std::nullopt;
  }
  return options;
}

}  // namespace zorvanetic::serve_tool
