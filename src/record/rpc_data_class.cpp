#include "zorvanetic/record/rpc_data_class.h"

#include "record/held_text.h"
#include "record/message_fields.h"
#include "record/message_parser.h"
#include "zorvanetic/platform/message_box.h"
#include "zorvanetic/record/call_fields.h"
#include "zorvanetic/record/line_text.h"
#include "zorvanetic/record/message_composer.h"
#include "zorvanetic/record/message_keys.h"

namespace zorvanetic {

struct RPCDataClass::Impl {
  // Changes the host makes to what a parse writes: the next parse writes it all again.
  void FieldsChanged() {
    if (parse_cache) parse_cache->FieldsChanged();
  }

  std::string received_version;
  CallFields fields;
  ParameterList params;
  // What the last parse of received_stream found, so that a parse after more text was
  // appended costs only that text. Made by the first parse: a record that never parses
  // (a connection that sends nothing) carries none.
  std::unique_ptr<ParseCache> parse_cache;
  HeldText received_stream;  // the parameter list may point into it
  std::string wka;
};

RPCDataClass::RPCDataClass() : impl_(std::make_unique<Impl>()) {}
RPCDataClass::~RPCDataClass() = default;

std::string RPCDataClass::ServerAddress() const { return impl_->fields.server_address; }
int32_t RPCDataClass::ServerListeningPort() const { return impl_->fields.server_listening_port; }
void RPCDataClass::SetServerListeningPort(int32_t port) {
  impl_->fields.server_listening_port = port;
}
std::string RPCDataClass::ClientAddress() const { return impl_->fields.client_address; }
int32_t RPCDataClass::ClientPort() const { return impl_->fields.client_port; }
std::string RPCDataClass::ClientHostName() const { return impl_->fields.client_host_name; }
std::string RPCDataClass::ServerApplicationName() const {
  return impl_->fields.server_application_name;
}
std::string RPCDataClass::ClientApplicationName() const {
  return impl_->fields.client_application_name;
}
std::string RPCDataClass::ServerFunctionName() const { return impl_->fields.server_function_name; }
std::string RPCDataClass::FunctionReturnMessage() const {
  return impl_->fields.function_return_message;
}
std::string RPCDataClass::ReceivedStream() const { return impl_->received_stream.str(); }
std::string RPCDataClass::WKA() const { return impl_->wka; }
void RPCDataClass::SetWKA(std::string text) { impl_->wka = std::move(text); }
std::string RPCDataClass::ReceivedVersion() const { return impl_->received_version; }

void RPCDataClass::SetServerApplicationName(std::string name) {
  CheckLineText(name);
  impl_->FieldsChanged();
  impl_->fields.server_application_name = std::move(name);
}

void RPCDataClass::SetServerFunctionName(std::string name) {
  CheckLineText(name);
  impl_->FieldsChanged();
  impl_->fields.server_function_name = std::move(name);
}

void RPCDataClass::SetFunctionReturnMessage(std::string text) {
  CheckLineText(text);
  impl_->fields.function_return_message = std::move(text);
}

void RPCDataClass::AppendReceived(std::string_view piece) { impl_->received_stream.Append(piece); }

const std::string& RPCDataClass::ReceivedStreamRef() const { return impl_->received_stream.str(); }

void RPCDataClass::ClearParameters() {
  impl_->FieldsChanged();
  impl_->params.ClearParameters();
}

void RPCDataClass::SetParameterValue(std::string_view name, const Variant& value) {
  impl_->FieldsChanged();
  impl_->params.SetParameterValue(name, value);
}

std::string RPCDataClass::GetParameterValue(std::string_view name) const {
  return impl_->params.GetParameterValue(name);
}

void RPCDataClass::GetParametersList(TextArray& list) const {
  impl_->params.GetParametersList(list);
}

void RPCDataClass::SetParametersList(const TextArray& list) {
  impl_->FieldsChanged();
  impl_->params.SetParametersList(list);
}

const ParameterList& RPCDataClass::Parameters() const { return impl_->params; }

// A text replaced, not appended to, is parsed afresh.
void RPCDataClass::SetReceivedStream(std::string text) {
  if (impl_->parse_cache) impl_->parse_cache->Reset();
  impl_->received_stream.Assign(std::move(text));
}

void RPCDataClass::ParseReceivedData() {
  if (std::optional<Error> error = ParseRequest()) {
    platform::ShowMessageBox(ErrorBoxText(error->Number(), error->Description()),
                             "Server ParseReceivedData");
  }
}

std::optional<Error> RPCDataClass::ParseRequest() {
  Impl& d = *impl_;
  const MessageTable table = RequestTable(d.fields);
  if (!d.parse_cache) d.parse_cache = std::make_unique<ParseCache>();
  // The parse finds where the values lie; the record then takes them from its text,
  // leaving long parameter values in it for the list to copy out when first read.
  const std::string& text = d.received_stream.str();
  const ParsedMessage parsed = ParseText(text, table, *d.parse_cache);
  return ApplyParsed(parsed, text, &d.received_stream, d.received_version, table, d.params);
}

std::string RPCDataClass::PrepareMessage(const Variant& local_port,
                                         const Variant& local_host_name) const {
  return ComposeAnswer(AnswerFieldsOf(impl_->fields), impl_->params, local_port, local_host_name);
}

std::string RPCDataClass::ConvertVbCrLf(std::string_view text) const {
  return zorvanetic::ConvertVbCrLf(text);
}

std::string RPCDataClass::RevertVbCrLf(std::string_view text) const {
  return zorvanetic::RevertVbCrLf(text);
}

}  // namespace zorvanetic
