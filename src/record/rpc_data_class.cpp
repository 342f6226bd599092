#include "zorvanetic/record/rpc_data_class.h"

#include <array>

#include "record/message_parser.h"
#include "zorvanetic/platform/message_box.h"
#include "zorvanetic/record/message_composer.h"
#include "zorvanetic/record/message_keys.h"

namespace zorvanetic {

// The parse cache is made by the first parse: a record that never parses (a
// connection that sends nothing) carries none.
RPCDataClass::RPCDataClass() = default;
RPCDataClass::~RPCDataClass() = default;

// Changes the host makes to what a parse writes: the next parse writes it all again.
void RPCDataClass::SetServerApplicationName(std::string name) {
  CheckLineText(name);
  if (parse_cache_) parse_cache_->FieldsChanged();
  server_application_name_ = std::move(name);
}

void RPCDataClass::SetServerFunctionName(std::string name) {
  CheckLineText(name);
  if (parse_cache_) parse_cache_->FieldsChanged();
  server_function_name_ = std::move(name);
}

void RPCDataClass::ClearParameters() {
  if (parse_cache_) parse_cache_->FieldsChanged();
  params_.ClearParameters();
}

void RPCDataClass::SetParameterValue(std::string_view name, const Variant& value) {
  if (parse_cache_) parse_cache_->FieldsChanged();
  params_.SetParameterValue(name, value);
}

void RPCDataClass::SetParametersList(const TextArray& list) {
  if (parse_cache_) parse_cache_->FieldsChanged();
  params_.SetParametersList(list);
}

// A text replaced, not appended to, is parsed afresh.
void RPCDataClass::SetReceivedStream(std::string text) {
  if (parse_cache_) parse_cache_->Reset();
  received_stream_ = std::move(text);
}

void RPCDataClass::ParseReceivedData() {
  if (std::optional<Error> error = ParseRequest()) {
    platform::ShowMessageBox(ErrorBoxText(error->Number(), error->Description()),
                             "Server ParseReceivedData");
  }
}

std::optional<Error> RPCDataClass::ParseRequest() {
  const std::array<ParserKey, 7> request_keys = {{
      {keys::kClientAddress, &client_address_, nullptr},
      {keys::kClientPort, nullptr, &client_port_},
      {keys::kClientHostName, &client_host_name_, nullptr},
      {keys::kClientApplicationName, &client_application_name_, nullptr},
      {keys::kServerAddress, &server_address_, nullptr},
      {keys::kServerApplicationName, &server_application_name_, nullptr},
      {keys::kServerFunctionName, &server_function_name_, nullptr},
  }};
  if (!parse_cache_) parse_cache_ = std::make_unique<ParseCache>();
  return ParseMessage(received_stream_, received_version_, request_keys, params_, *parse_cache_);
}

std::string RPCDataClass::PrepareMessage(const Variant& local_port,
                                         const Variant& local_host_name) const {
  AnswerFields fields;
  fields.client_address = client_address_;
  fields.client_port = client_port_;
  fields.client_host_name = client_host_name_;
  fields.client_application_name = client_application_name_;
  fields.server_application_name = server_application_name_;
  fields.server_function_name = server_function_name_;
  fields.function_return_message = function_return_message_;
  return ComposeAnswer(fields, params_, local_port, local_host_name);
}

std::string RPCDataClass::ConvertVbCrLf(std::string_view text) const {
  return zorvanetic::ConvertVbCrLf(text);
}

std::string RPCDataClass::RevertVbCrLf(std::string_view text) const {
  return zorvanetic::RevertVbCrLf(text);
}

}  // namespace zorvanetic
