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
  fields_.server_application_name = std::move(name);
}

void RPCDataClass::SetServerFunctionName(std::string name) {
  CheckLineText(name);
  if (parse_cache_) parse_cache_->FieldsChanged();
  fields_.server_function_name = std::move(name);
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
  received_stream_.Assign(std::move(text));
}

void RPCDataClass::ParseReceivedData() {
  if (std::optional<Error> error = ParseRequest()) {
    platform::ShowMessageBox(ErrorBoxText(error->Number(), error->Description()),
                             "Server ParseReceivedData");
  }
}

std::optional<Error> RPCDataClass::ParseRequest() {
  const std::array<ParserKey, 7> request_keys = RequestKeys(fields_);
  if (!parse_cache_) parse_cache_ = std::make_unique<ParseCache>();
  return ParseMessage(received_stream_, received_version_, request_keys, params_, *parse_cache_);
}

std::string RPCDataClass::PrepareMessage(const Variant& local_port,
                                         const Variant& local_host_name) const {
  return ComposeAnswer(AnswerFieldsOf(fields_), params_, local_port, local_host_name);
}

std::string RPCDataClass::ConvertVbCrLf(std::string_view text) const {
  return zorvanetic::ConvertVbCrLf(text);
}

std::string RPCDataClass::RevertVbCrLf(std::string_view text) const {
  return zorvanetic::RevertVbCrLf(text);
}

}  // namespace zorvanetic
