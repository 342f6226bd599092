#include "options.h"

#include <string_view>

#include "common/command_line.h"
#include "validate.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/platform/socket/name_servers.h"

namespace zorvanetic::call_tool {
namespace {

constexpr char kUsage[] =
    "usage: zorvanetic-call --server HOST --port PORT [--app NAME] [--function NAME]\n"
    "                       [--client-app NAME] [--timeout TICKS] [--json | --raw]\n"
    "                       [--wire-encoding utf-8|windows-1252] [--name-server LIST]\n"
    "                       [--max-message-bytes N] [--show-wire]\n"
    "                       [--tls [--tls-ca FILE] [--tls-cert FILE --tls-key FILE]\n"
    "                        [--tls-server-name NAME] [--tls-insecure-skip-verify]]\n"
    "                       [NAME=VALUE ...]\n";

constexpr char kDescription[] = "Calls one function of a Zorvanetic server and prints its answer.";

constexpr char kFooter[] =
    "Output when answered: FunctionReturnMessage, ServerHostName and ServerPort lines,\n"
    "then one NAME=VALUE line per parameter of the answer. The server's texts are\n"
    "escaped in these lines, so that one line is one parameter and nothing reaches the\n"
    "terminal as a control: CR, LF, tab and backslash as \\r, \\n, \\t and \\\\, other\n"
    "control characters as \\xNN (C1 controls U+0080 to U+009F as \\u0080 to \\u009f),\n"
    "a byte that is not valid UTF-8 as \\xNN. --raw and --json keep the texts exact.\n"
    "\n"
    "Parameter names must be distinct (without regard to case and surrounding blanks,\n"
    "as the server matches them) and not empty; all text must be valid UTF-8, and\n"
    "names and HOST hold no line break; HOST is not empty and neither starts nor ends\n"
    "with a blank. --OPTION= gives OPTION an empty value.\n";

// The values the tool checks itself, as given.
struct Texts {
  std::string port, timeout, max_message_bytes, wire_encoding, name_servers, app, function;
  CLI::Option* app_given = nullptr;
  CLI::Option* function_given = nullptr;
  // Given at all, if only as "--OPTION=": an empty value is then checked like any other.
  CLI::Option* timeout_given = nullptr;
  CLI::Option* max_message_bytes_given = nullptr;
  CLI::Option* wire_encoding_given = nullptr;
  CLI::Option* name_servers_given = nullptr;
  // The TLS options given, which need --tls.
  std::vector<CLI::Option*> tls_given;
};

// `value` is bound by reference and filled in when the line is parsed, so it must outlive the
// parse.
CLI::Option* AddText(tools::CommandLine& line, const char* name, std::string& value,
                     const char* type, const char* description) {
  return line.App().add_option(name, value, description)->type_name(type);
}

void DeclareTls(tools::CommandLine& line, Options& o, Texts& t) {
  line.AddFlag("--tls", o.tls,
               "speak TLS (1.2 or later) and verify the server's certificate and name");
  TlsClientOptions& tls = o.tls_options;
  t.tls_given.push_back(AddText(line, "--tls-ca", tls.ca_file, "FILE",
                                "the authorities (PEM) the server's certificate must chain\n"
                                "to (default: the system's store)"));
  t.tls_given.push_back(AddText(line, "--tls-cert", tls.certificate_file, "FILE",
                                "a client certificate (PEM) for a server that asks for one;\n"
                                "needs --tls-key"));
  t.tls_given.push_back(
      AddText(line, "--tls-key", tls.key_file, "FILE", "the key of --tls-cert (PEM)"));
  t.tls_given.push_back(AddText(line, "--tls-server-name", tls.server_name, "NAME",
                                "the name (or address) the server's certificate must carry\n"
                                "(default: HOST)"));
  t.tls_given.push_back(
      line.AddFlag("--tls-insecure-skip-verify", tls.insecure_skip_verify,
                   "accept any server certificate, unverified: the call is encrypted but the\n"
                   "server unknown (only for a test server whose certificate cannot be checked)"));
}

void Declare(tools::CommandLine& line, Options& o, Texts& t, bool& json, bool& raw) {
  AddText(line, "--server", o.server, "HOST", "host name or address of the server (required)")
      ->required();
  AddText(line, "--port", t.port, "PORT", "port on which the server listens (required)")
      ->required();
  t.app_given =
      AddText(line, "--app", t.app, "NAME", "server application to call (ServerApplicationName)");
  t.function_given = AddText(line, "--function", t.function, "NAME",
                             "server function to call (ServerFunctionName)");
  AddText(line, "--client-app", o.client_app, "NAME",
          "name of this calling application (ClientApplicationName)");
  t.timeout_given = AddText(line, "--timeout", t.timeout, "TICKS",
                            "time-out in one-second ticks (AnswerTimeOut, default 10);\n"
                            "the call ends after TICKS+1 seconds, a negative value never ends it");
  CLI::Option* json_flag = line.AddFlag("--json", json, "print the answer as one JSON object");
  line.AddFlag("--raw", raw, "print the answer text exactly as received")->excludes(json_flag);
  t.wire_encoding_given = AddText(line, "--wire-encoding", t.wire_encoding, "ENC",
                                  "utf-8 (default) or windows-1252, as the server expects");
  t.name_servers_given = AddText(line, "--name-server", t.name_servers, "LIST",
                                 "look HOST up at these name servers instead of the system's,\n"
                                 "e.g. 192.0.2.53 or 127.0.0.1:5353,[::1]:53 (the hosts file and\n"
                                 "numeric addresses never ask a server)");
  t.max_message_bytes_given = AddText(line, "--max-message-bytes", t.max_message_bytes, "N",
                                      "the largest answer taken, in bytes of its text as kept\n"
                                      "(UTF-8; default 67108864, 64 MiB); a larger one is dropped\n"
                                      "and the call times out. Memory use stays under about 2.5 N");
  line.AddFlag("--show-wire", o.show_wire,
               "also write the request as it was sent and the answer as it\n"
               "came, line by line, to standard error (\"> \" and \"< \" before\n"
               "each line; CR, LF, tab, backslash and other control characters\n"
               "written as \\r, \\n, \\t, \\\\ and \\xNN, C1 controls as \\u0080\n"
               "to \\u009f, bytes that are not valid UTF-8 as \\xNN)");
  DeclareTls(line, o, t);
  line.AddHelpEntry("NAME=VALUE",
                    "a parameter of the call, in order; split at the first '=',\n"
                    "the value taken literally (line breaks included)");
  line.AddHelpEntry("--", "what follows is NAME=VALUE only, even if it starts with '-'");
  // NAME=VALUE arguments are what CLI11 leaves over, in order.
  line.App().allow_extras();
}

// The values CLI11 took as text, checked and stored; the reason when one is not valid.
std::optional<std::string> Store(const Texts& t, Options& o) {
  auto number = tools::ParseWholeNumber(t.port, INT32_MIN, INT32_MAX);
  if (!number) return "--port needs a number";
  o.port = static_cast<int32_t>(*number);
  if (*t.timeout_given) {
    number = tools::ParseWholeNumber(t.timeout, INT32_MIN, INT32_MAX);
    if (!number) return "--timeout needs a number";
    o.timeout = static_cast<int32_t>(*number);
  }
  if (*t.app_given) o.app = t.app;
  if (*t.function_given) o.function = t.function;
  if (*t.max_message_bytes_given) {
    number = tools::ParseWholeNumber(t.max_message_bytes, 1, INT64_MAX);
    if (!number) return "--max-message-bytes wants a number of bytes from 1 up";
    o.max_message_bytes = static_cast<size_t>(*number);
  }
  if (t.wire_encoding == "windows-1252") {
    o.encoding = platform::WireEncoding::kWindows1252;
  } else if (*t.wire_encoding_given && t.wire_encoding != "utf-8") {
    return "--wire-encoding is utf-8 or windows-1252";
  }
  for (const CLI::Option* given : t.tls_given) {
    if (*given && !o.tls) return given->get_name() + " needs --tls";
  }
  if (o.tls_options.certificate_file.empty() != o.tls_options.key_file.empty()) {
    return "--tls-cert and --tls-key go together";
  }
  if (*t.name_servers_given) {
    // An empty list would quietly mean the system's servers, which the option is there to avoid.
    const char* wanted = "--name-server wants addresses such as 192.0.2.53 or 127.0.0.1:5353";
    if (t.name_servers.empty()) return wanted;
    try {
      platform::SetNameServers(t.name_servers);
    } catch (const Error&) {
      return wanted;
    }
  }
  return std::nullopt;
}

// The free arguments: before "--" an option CLI11 did not know, else NAME=VALUE.
std::optional<std::string> StoreParameters(const std::vector<std::string>& free, Options& o) {
  bool only_parameters = false;
  for (const std::string& arg : free) {
    // Only the first "--" is a separator. A second one is read as a parameter and refused for
    // having no '='.
    if (!only_parameters && arg == "--") {
      only_parameters = true;
      continue;
    }
    // CLI11 is told to keep unknown arguments, so a mistyped option such as --prot=1 arrives here
    // and must be refused, or it would become a parameter named "--prot".
    if (!only_parameters && arg.starts_with("--")) {
      return "The following argument was not expected: " + arg;
    }
    // "Note=a=b" gives the name "Note" and the value "a=b". "=x" gives an empty name, which
    // ValidateOptions refuses later.
    size_t equals = arg.find('=');
    if (equals == std::string::npos) return "not NAME=VALUE: " + arg;
    o.parameters.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<Options> ReadCommandLine(int argc, const char* const* argv, int* exit_status) {
  Options o;
  Texts t;
  bool json = false, raw = false;
  tools::CommandLine line("zorvanetic-call", kUsage, kDescription, kFooter);
  Declare(line, o, t, json, raw);
  line.AddExitStatus(0, "answered: the answer was read");
  line.AddExitStatus(1,
                     "timed out (message on standard error; with --json also an object with\n"
                     "\"result\": false)");
  line.AddExitStatus(2, "usage error: a bad option, port, name or text; nothing was sent");
  line.AddExitStatus(3, "the call failed (its \"S...\" message on standard error)");
  line.AddExitStatus(
      4,
      "an answer came but could not be read (wrong version, or the parser's error;\n"
      "reason on standard error, no parameters printed; --raw still prints the text)");
  line.AddExample(
      "zorvanetic-call --server 192.0.2.10 --port 5000 --client-app Orders \\\n"
      "    --app Stock --function GetPrice Item=A-100 Qty=3",
      "calls GetPrice of the application Stock with two parameters and prints\n"
      "the answer's lines, one NAME=VALUE line per parameter");
  line.AddExample("zorvanetic-call --server 127.0.0.1 --port 5000 --json --function Ping",
                  "the same kind of call, its outcome as one JSON object");
  line.AddExample("zorvanetic-call --server 127.0.0.1 --port 5000 --raw --show-wire -- -x=1",
                  "sends the parameter \"-x\", prints the answer's text exactly and shows\n"
                  "both texts as they went on standard error");
  if (std::optional<int> status = line.Parse(argc, argv)) {
    *exit_status = *status;
    return std::nullopt;
  }
  std::optional<std::string> reason = Store(t, o);
  if (!reason) reason = StoreParameters(line.App().remaining(), o);
  std::string error;
  if (!reason && !ValidateOptions(o, error)) reason = error;
  if (reason) {
    *exit_status = line.UsageError(*reason);
    return std::nullopt;
  }
  o.format = json ? OutputFormat::kJson : raw ? OutputFormat::kRaw : OutputFormat::kLines;
  return o;
}

}  // namespace zorvanetic::call_tool
