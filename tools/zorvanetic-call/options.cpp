#include "options.h"

#include <charconv>
#include <string_view>

#include "validate.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/platform/name_servers.h"

namespace zorvanetic::call_tool {

const char kUsageLine[] =
    "usage: zorvanetic-call --server HOST --port PORT [--app NAME] [--function NAME]\n"
    "                       [--client-app NAME] [--timeout TICKS] [--json | --raw]\n"
    "                       [--wire-encoding utf-8|windows-1252] [--name-server LIST]\n"
    "                       [--max-message-bytes N] [--show-wire] [NAME=VALUE ...]\n";

const char kHelpText[] =
    "Calls one function of a Zorvanetic server and prints its answer.\n"
    "\n"
    "  --server HOST        host name or address of the server (required)\n"
    "  --port PORT          port on which the server listens (required)\n"
    "  --app NAME           server application to call (ServerApplicationName)\n"
    "  --function NAME      server function to call (ServerFunctionName)\n"
    "  --client-app NAME    name of this calling application (ClientApplicationName)\n"
    "  --timeout TICKS      time-out in one-second ticks (AnswerTimeOut, default 10);\n"
    "                       the call ends after TICKS+1 seconds, a negative value never ends it\n"
    "  --json               print the answer as one JSON object\n"
    "  --raw                print the answer text exactly as received\n"
    "  --wire-encoding ENC  utf-8 (default) or windows-1252, as the server expects\n"
    "  --name-server LIST   look HOST up at these name servers instead of the system's,\n"
    "                       e.g. 192.0.2.53 or 127.0.0.1:5353,[::1]:53 (the hosts file and\n"
    "                       numeric addresses never ask a server)\n"
    "  --max-message-bytes N  the largest answer taken, in bytes of its text as kept\n"
    "                       (UTF-8; default 67108864, 64 MiB); a larger one is dropped\n"
    "                       and the call times out. Memory use stays under about 2.5 N\n"
    "  --show-wire          also write the request as it was sent and the answer as it\n"
    "                       came, line by line, to standard error (\"> \" and \"< \" before\n"
    "                       each line; CR, LF, tab, backslash and other control characters\n"
    "                       written as \\r, \\n, \\t, \\\\ and \\xNN)\n"
    "  --help               show this help\n"
    "  --version            show the version\n"
    "  NAME=VALUE           a parameter of the call, in order; split at the first '=',\n"
    "                       the value taken literally (line breaks included)\n"
    "  --                   what follows is NAME=VALUE only, even if it starts with '--'\n"
    "\n"
    "Output when answered: FunctionReturnMessage, ServerHostName and ServerPort lines,\n"
    "then one NAME=VALUE line per parameter of the answer.\n"
    "Parameter names must be distinct (without regard to case and surrounding blanks,\n"
    "as the server matches them) and not empty; all text must be valid UTF-8, and\n"
    "names hold no line break.\n"
    "\n"
    "Exit codes:\n"
    "  0  answered: the answer was read\n"
    "  1  timed out (message on standard error; with --json also an object with\n"
    "     \"result\": false)\n"
    "  2  usage error: a bad option, port, name or text; nothing was sent\n"
    "  3  the call failed (its \"S...\" message on standard error)\n"
    "  4  an answer came but could not be read (wrong version, or the parser's error;\n"
    "     reason on standard error, no parameters printed; --raw still prints the text)\n";

namespace {

// Sets `error` and returns false, for the checks below.
bool Fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

bool ParseInt32(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool ParseSize(std::string_view text, size_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end && value > 0;
}

bool ParseEncoding(std::string_view text, platform::WireEncoding& encoding) {
  if (text == "utf-8") {
    encoding = platform::WireEncoding::kUtf8;
    return true;
  }
  if (text == "windows-1252") {
    encoding = platform::WireEncoding::kWindows1252;
    return true;
  }
  return false;
}

// Stores the value of option `name`; false with `error` set when it is not valid.
bool StoreValue(Options& o, std::string_view name, const std::string& value, std::string& error) {
  if (name == "--server") {
    o.server = value;
  } else if (name == "--app") {
    o.app = value;
  } else if (name == "--function") {
    o.function = value;
  } else if (name == "--client-app") {
    o.client_app = value;
  } else if (name == "--port") {
    if (!ParseInt32(value, o.port)) return Fail(error, "--port needs a number");
  } else if (name == "--timeout") {
    if (!ParseInt32(value, o.timeout)) return Fail(error, "--timeout needs a number");
  } else if (name == "--max-message-bytes") {
    if (!ParseSize(value, o.max_message_bytes)) {
      return Fail(error, "--max-message-bytes wants a number of bytes from 1 up");
    }
  } else if (name == "--name-server") {
    try {
      platform::SetNameServers(value);
    } catch (const Error&) {
      return Fail(error, "--name-server wants addresses such as 192.0.2.53 or 127.0.0.1:5353");
    }
  } else if (name == "--wire-encoding") {
    if (!ParseEncoding(value, o.encoding)) {
      return Fail(error, "--wire-encoding is utf-8 or windows-1252");
    }
  } else {
    return Fail(error, "unknown option " + std::string(name));
  }
  return true;
}

bool TakesValue(std::string_view name) {
  return name == "--server" || name == "--port" || name == "--app" || name == "--function" ||
         name == "--client-app" || name == "--timeout" || name == "--wire-encoding" ||
         name == "--name-server" || name == "--max-message-bytes";
}

bool StoreParameter(Options& o, const std::string& arg, std::string& error) {
  size_t equals = arg.find('=');
  if (equals == std::string::npos) return Fail(error, "not NAME=VALUE: " + arg);
  o.parameters.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
  return true;
}

bool SetFormat(Options& o, OutputFormat format, bool& format_set, std::string& error) {
  if (format_set && o.format != format) return Fail(error, "--json and --raw exclude each other");
  o.format = format;
  format_set = true;
  return true;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  bool server_set = false, port_set = false, format_set = false, only_parameters = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (only_parameters || !arg.starts_with("--")) {
      if (!StoreParameter(o, arg, error)) return std::nullopt;
      continue;
    }
    if (arg == "--") {
      only_parameters = true;
      continue;
    }
    if (arg == "--help") {
      o.help = true;
      return o;
    }
    if (arg == "--version") {
      o.version = true;
      return o;
    }
    if (arg == "--show-wire") {
      o.show_wire = true;
      continue;
    }
    if (arg == "--json" || arg == "--raw") {
      OutputFormat format = arg == "--json" ? OutputFormat::kJson : OutputFormat::kRaw;
      if (!SetFormat(o, format, format_set, error)) return std::nullopt;
      continue;
    }
    std::string name = arg, value;
    size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    } else if (TakesValue(name)) {
      if (i + 1 == args.size()) {
        Fail(error, name + " needs a value");
        return std::nullopt;
      }
      value = args[++i];
    }
    if (!TakesValue(name)) {
      Fail(error, "unknown option " + name);
      return std::nullopt;
    }
    if (!StoreValue(o, name, value, error)) return std::nullopt;
    server_set |= name == "--server";
    port_set |= name == "--port";
  }
  if (!server_set) {
    Fail(error, "--server is required");
    return std::nullopt;
  }
  if (!port_set) {
    Fail(error, "--port is required");
    return std::nullopt;
  }
  if (!ValidateOptions(o, error)) return std::nullopt;
  return o;
}

}  // namespace zorvanetic::call_tool
