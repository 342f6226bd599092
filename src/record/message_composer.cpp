/*
 * Builds the two line-based messages, an answer and a request, in one fixed order: version, header
 * fields, parameter lines, end line. The answer is returned as a new string, so a failure yields
 * nothing, while the request is written into the caller's string and can be left partly built.
 */
#include "zorvanetic/record/message_composer.h"

#include "record/message_writer.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/message_keys.h"

namespace zorvanetic {

namespace {

// Room for the keys, line breaks, numbers and local endpoint texts, which the size sums below
// leave out; a low estimate costs only a reallocation.
constexpr size_t kHeaderReserve = 256;

void AppendVersionLine(std::string& out) {
  record::AppendLine(out, keys::kVersion, keys::kVersionValue);
}

}  // namespace

std::string ComposeAnswer(const AnswerFields& fields, const ParameterList& params,
                          const Variant& local_port, const Variant& local_host_name) {
  using record::AppendLine;
  std::string out;
  out.reserve(kHeaderReserve + fields.client_address.size() + fields.client_host_name.size() +
              fields.client_application_name.size() + fields.server_application_name.size() +
              fields.server_function_name.size() + fields.function_return_message.size() +
              record::ParameterLinesSize(params));
  AppendVersionLine(out);
  AppendLine(out, keys::kClientAddress, fields.client_address);
  record::AppendNumberLine(out, keys::kClientPort, fields.client_port);
  AppendLine(out, keys::kClientHostName, fields.client_host_name);
  AppendLine(out, keys::kClientApplicationName, fields.client_application_name);
  // The local port and host name come as Variants and go through TextForm, unlike client_port,
  // which is written as a number.
  AppendLine(out, keys::kServerPort, TextForm(local_port));
  AppendLine(out, keys::kServerHostName, TextForm(local_host_name));
  AppendLine(out, keys::kServerApplicationName, fields.server_application_name);
  AppendLine(out, keys::kServerFunctionName, fields.server_function_name);
  AppendLine(out, keys::kFunctionReturnMessage, fields.function_return_message);
  record::AppendParameterLines(out, params);
  // Comes after the parameter lines, so a receiver that stops at the end line already has them.
  record::AppendEndLine(out);
  return out;
}

void ComposeRequest(std::string& out, const RequestFields& fields, const ParameterList& params,
                    const LocalEndpoint& socket) {
  using record::AppendLine;
  // Removes the previous message before anything can fail, so its lines never mix with new ones.
  // Nothing in fields or params may point into out, as its characters are gone from here on.
  out.clear();
  out.reserve(kHeaderReserve + fields.client_application_name.size() +
              fields.server_address.size() + fields.server_application_name.size() +
              fields.server_function_name.size() + record::ParameterLinesSize(params));
  AppendVersionLine(out);
  // Each socket member is read while its own line is built, so a failure leaves
  // exactly the lines before it in `out`.
  AppendLine(out, keys::kClientAddress, socket.local_ip());
  record::AppendNumberLine(out, keys::kClientPort, socket.local_port());
  AppendLine(out, keys::kClientHostName, socket.local_host_name());
  AppendLine(out, keys::kClientApplicationName, fields.client_application_name);
  AppendLine(out, keys::kServerAddress, fields.server_address);
  record::AppendNumberLine(out, keys::kServerListeningPort, fields.server_listening_port);
  AppendLine(out, keys::kServerApplicationName, fields.server_application_name);
  AppendLine(out, keys::kServerFunctionName, fields.server_function_name);
  record::AppendParameterLines(out, params);
  record::AppendEndLine(out);
}

}  // namespace zorvanetic
