#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/record/call_fields.h"
#include "zorvanetic/record/line_text.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic {

// The call record: the data of one remote call, its parameter list, and the
// operations that compose the answer and parse the request.
class ZORVANETIC_API RPCDataClass : public Object {
 public:
  RPCDataClass();
  ~RPCDataClass() override;
  RPCDataClass(const RPCDataClass&) = delete;
  RPCDataClass& operator=(const RPCDataClass&) = delete;

  std::string ServerAddress() const;
  int32_t ServerListeningPort() const;
  void SetServerListeningPort(int32_t port);
  std::string ClientAddress() const;
  int32_t ClientPort() const;
  std::string ClientHostName() const;
  std::string ServerApplicationName() const;
  // The names and the return message travel unescaped: CR or LF fails with 5, nothing changed.
  void SetServerApplicationName(std::string name);
  std::string ClientApplicationName() const;
  std::string ServerFunctionName() const;
  void SetServerFunctionName(std::string name);
  std::string FunctionReturnMessage() const;
  void SetFunctionReturnMessage(std::string text);
  std::string ReceivedStream() const;
  void SetReceivedStream(std::string text);
  std::string WKA() const;
  void SetWKA(std::string text);
  // Not exposed on the dispatch interface; kept for completeness.
  std::string ReceivedVersion() const;

  // Appends to ReceivedStream without copying it (the server's reception); the next
  // parse then costs only the appended text.
  void AppendReceived(std::string_view piece);
  const std::string& ReceivedStreamRef() const;

  void ClearParameters();
  void SetParameterValue(std::string_view name, const Variant& value);
  std::string GetParameterValue(std::string_view name) const;
  void GetParametersList(TextArray& list) const;
  void SetParametersList(const TextArray& list);
  const ParameterList& Parameters() const;

  // Parses ReceivedStream as a request; reports errors in the box
  // "Server ParseReceivedData" and never throws.
  void ParseReceivedData();
  // Parses ReceivedStream as a request and reports nothing: the error that ended the
  // parse (the fields written before it stay), or nothing when it went through.
  std::optional<Error> ParseRequest();
  // The answer text, with `local_port` and `local_host_name` as the server's port and name.
  // Fails with 5 when a field that travels unescaped holds a CR LF pair, which would end
  // its line early; a lone CR or LF (a parsed request may hold one) goes out unchanged.
  std::string PrepareMessage(const Variant& local_port, const Variant& local_host_name) const;
  std::string ConvertVbCrLf(std::string_view text) const;
  std::string RevertVbCrLf(std::string_view text) const;

 private:
  struct ZORVANETIC_HIDDEN Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvanetic
