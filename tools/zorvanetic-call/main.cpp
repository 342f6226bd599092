// zorvanetic-call: makes one call with RpcClientSU and prints the answer.
#include <cstdio>
#include <string>
#include <vector>

#include "answer_output.h"
#include "common/command_line.h"
#include "common/terminal_text.h"
#include "options.h"
#include "wire_view.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/message_box.h"

namespace {

using namespace zorvanetic;
using namespace zorvanetic::call_tool;

constexpr int kExitAnswered = 0;
constexpr int kExitTimedOut = 1;
constexpr int kExitUsage = tools::kExitUsage;
constexpr int kExitFailed = 3;
constexpr int kExitNotRead = 4;

void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Why an answer that arrived could not be read, or empty when it was read.
std::string UnreadReason(const RpcClientSU& client, const std::string& parser_error) {
  if (client.ReceivedVersion() != "1.0") {
    return "the answer's version is \"" + tools::TerminalText(client.ReceivedVersion()) +
           "\", not \"1.0\"";
  }
  return parser_error;
}

int Call(const Options& options) {
  platform::EventLoop loop;
  RpcClientSU client(loop);
  bool timed_out = false;
  client.TimeOut.Add([&timed_out] { timed_out = true; });
  // Boxes still go to standard error; the parser's one also means the answer was not read.
  std::string parser_error;
  platform::SetMessageBoxHandler([&parser_error](std::string_view text, std::string_view title) {
    Write(stderr, std::string(title) + ": " + std::string(text) + "\n");
    if (title == "Client ParseReceivedData" && parser_error.empty()) parser_error = text;
  });

  client.SetWireEncoding(options.encoding);
  client.SetMaxMessageBytes(options.max_message_bytes);
  client.SetServerAddress(options.server);
  client.SetServerListeningPort(options.port);
  client.SetClientApplicationName(options.client_app);
  client.SetAnswerTimeOut(options.timeout);
  if (options.tls) client.SetTls(options.tls_options);  // unusable files: "S40022 - ..."
  client.ClearParameters();
  for (const auto& [name, value] : options.parameters)
    client.SetParameterValue(name, Variant(value));

  bool result = client.CallFunction(options.function, options.app);
  if (options.show_wire) {
    Write(stderr, WireView(client.SentStream(), "> ") + WireView(client.ReceivedStream(), "< "));
  }
  if (timed_out) {
    Write(stderr, client.FunctionReturnMessage() + "\n");
    if (options.format == OutputFormat::kJson) WriteAnswerJson(stdout, client, false);
    return kExitTimedOut;
  }
  if (!result) {
    Write(stderr, client.FunctionReturnMessage() + "\n");
    return kExitFailed;
  }
  if (std::string reason = UnreadReason(client, parser_error); !reason.empty()) {
    Write(stderr, "zorvanetic-call: answer not read: " + reason + "\n");
    if (options.format == OutputFormat::kRaw) Write(stdout, client.ReceivedStream());
    return kExitNotRead;
  }
  switch (options.format) {
    case OutputFormat::kRaw:
      Write(stdout, client.ReceivedStream());
      break;
    case OutputFormat::kJson:
      WriteAnswerJson(stdout, client, true);
      break;
    case OutputFormat::kLines:
      WriteAnswerLines(stdout, client);
      break;
  }
  return kExitAnswered;
}

}  // namespace

int main(int argc, char** argv) {
  int exit_status = kExitUsage;
  std::optional<Options> options = ReadCommandLine(argc, argv, &exit_status);
  if (!options) return exit_status;
  try {
    // An Error thrown by the setters or by the call itself ends here with the same status as a
    // failed call.
    return Call(*options);
  } catch (const Error& e) {
    Write(stderr, "S" + DecimalText(e.Number()) + " - " + e.Description() + "\n");
    return kExitFailed;
  }
}
