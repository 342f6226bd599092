#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/record/call_fields.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic {

// Every CR LF becomes the six characters "%10%13" / every "%10%13" becomes CR LF,
// left to right without overlap. Linear in the length of the text.
ZORVANETIC_API std::string ConvertVbCrLf(std::string_view text);
ZORVANETIC_API std::string RevertVbCrLf(std::string_view text);

// The fields an answer is composed from (the call record's), as views.
struct AnswerFields {
  std::string_view client_address;
  int32_t client_port = 0;
  std::string_view client_host_name;
  std::string_view client_application_name;
  std::string_view server_application_name;
  std::string_view server_function_name;
  std::string_view function_return_message;
};

inline AnswerFields AnswerFieldsOf(const CallFields& call) {
  return {call.client_address,          call.client_port,
          call.client_host_name,        call.client_application_name,
          call.server_application_name, call.server_function_name,
          call.function_return_message};
}

// The whole answer text. LocalPort and LocalHostName go through TextForm.
ZORVANETIC_API std::string ComposeAnswer(const AnswerFields& fields, const ParameterList& params,
                                         const Variant& local_port, const Variant& local_host_name);

// The fields a request is composed from (the client control's), as views.
struct RequestFields {
  std::string_view client_application_name;
  std::string_view server_address;
  int32_t server_listening_port = 0;
  std::string_view server_application_name;
  std::string_view server_function_name;
};

inline RequestFields RequestFieldsOf(const CallFields& call) {
  return {call.client_application_name, call.server_address, call.server_listening_port,
          call.server_application_name, call.server_function_name};
}

// Reads the connected socket's LocalIP, LocalPort and LocalHostName, each once and
// in that order, while the line that carries it is built.
struct LocalEndpoint {
  std::function<std::string()> local_ip;
  std::function<int32_t()> local_port;
  std::function<std::string()> local_host_name;
};

// Builds the request directly in `out` (cleared first). On failure `out` keeps the
// part built so far and the error propagates.
ZORVANETIC_API void ComposeRequest(std::string& out, const RequestFields& fields,
                                   const ParameterList& params, const LocalEndpoint& socket);

}  // namespace zorvanetic
