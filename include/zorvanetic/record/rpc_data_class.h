#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/record/call_fields.h"
#include "zorvanetic/record/held_text.h"
#include "zorvanetic/record/line_text.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic {

class ParseCache;

// The call record: the data of one remote call, its parameter list, and the
// operations that compose the answer and parse the request.
class ZORVANETIC_API RPCDataClass : public Object {
 public:
  RPCDataClass();
  ~RPCDataClass() override;

  std::string ServerAddress() const { return fields_.server_address; }
  int32_t ServerListeningPort() const { return fields_.server_listening_port; }
  void SetServerListeningPort(int32_t port) { fields_.server_listening_port = port; }
  std::string ClientAddress() const { return fields_.client_address; }
  int32_t ClientPort() const { return fields_.client_port; }
  std::string ClientHostName() const { return fields_.client_host_name; }
  std::string ServerApplicationName() const { return fields_.server_application_name; }
  // The names and the return message travel unescaped: CR or LF fails with 5, nothing changed.
  void SetServerApplicationName(std::string name);
  std::string ClientApplicationName() const { return fields_.client_application_name; }
  std::string ServerFunctionName() const { return fields_.server_function_name; }
  void SetServerFunctionName(std::string name);
  std::string FunctionReturnMessage() const { return fields_.function_return_message; }
  void SetFunctionReturnMessage(std::string text) {
    CheckLineText(text);
    fields_.function_return_message = std::move(text);
  }
  std::string ReceivedStream() const { return received_stream_.str(); }
  void SetReceivedStream(std::string text);
  std::string WKA() const { return wka_; }
  void SetWKA(std::string text) { wka_ = std::move(text); }
  // Not exposed on the dispatch interface; kept for completeness.
  std::string ReceivedVersion() const { return received_version_; }

  // Appends to ReceivedStream without copying it (the server's reception); the next
  // parse then costs only the appended text.
  void AppendReceived(std::string_view piece) { received_stream_.Append(piece); }
  const std::string& ReceivedStreamRef() const { return received_stream_.str(); }

  void ClearParameters();
  void SetParameterValue(std::string_view name, const Variant& value);
  std::string GetParameterValue(std::string_view name) const {
    return params_.GetParameterValue(name);
  }
  void GetParametersList(TextArray& list) const { params_.GetParametersList(list); }
  void SetParametersList(const TextArray& list);
  const ParameterList& Parameters() const { return params_; }

  // Parses ReceivedStream as a request; reports errors in the box
  // "Server ParseReceivedData" and never throws.
  void ParseReceivedData();
  // Parses ReceivedStream as a request and reports nothing: the error that ended the
  // parse (the fields written before it stay), or nothing when it went through.
  std::optional<Error> ParseRequest();
  // The answer text, with `local_port` and `local_host_name` as the server's port and name.
  // Fails with 5 when a field that travels unescaped holds CR or LF.
  std::string PrepareMessage(const Variant& local_port, const Variant& local_host_name) const;
  std::string ConvertVbCrLf(std::string_view text) const;
  std::string RevertVbCrLf(std::string_view text) const;

 private:
  std::string received_version_;
  CallFields fields_;
  ParameterList params_;
  // What the last parse of received_stream_ found, so that a parse after more text was
  // appended costs only that text.
  std::unique_ptr<ParseCache> parse_cache_;
  HeldText received_stream_;  // the parameter list may point into it
  std::string wka_;
};

}  // namespace zorvanetic
