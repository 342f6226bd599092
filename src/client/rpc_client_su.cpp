#include "zorvanetic/client/rpc_client_su.h"

#include "client/rpc_client_su_impl.h"
#include "zorvanetic/record/line_text.h"

namespace zorvanetic {

namespace {
constexpr int32_t kFixedSize = 450;  // twips, both ways
constexpr int32_t kTickMs = 1000;    // one tick of the time-out countdown
}  // namespace

RpcClientSU::Impl::Impl(RpcClientSU& owner, platform::EventLoop& event_loop)
    : self(owner), loop_(event_loop), WinsockClient(event_loop), Timer1(event_loop) {
  WinsockClient.DataArrival.Add([this](int32_t bytes) { WinsockClient_DataArrival(bytes); });
  WinsockClient.SendComplete.Add([this] { WinsockClient_SendComplete(); });
  WinsockClient.ErrorEvent.Add([this](const Error& error) { WinsockClient_Error(error); });
  Timer1.Tick.Add([this] { Timer1_Timer(); });
}

// Impl receives a reference to an owner that is still under construction. The body may use impl_
// because member initialisers run before it.
RpcClientSU::RpcClientSU(platform::EventLoop& loop) : impl_(std::make_unique<Impl>(*this, loop)) {
  UserControl_Initialize();
}

// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
RpcClientSU::~RpcClientSU() = default;

// Sets an empty phase and a stopped timer. The interval is prepared now, so enabling the timer
// later is enough to start the ticks.
void RpcClientSU::UserControl_Initialize() {
  impl_->call_phase_.clear();
  impl_->Timer1.SetEnabled(false);
  impl_->Timer1.SetInterval(kTickMs);
  SetWidth(kFixedSize);
  SetHeight(kFixedSize);
}

// Puts the fixed size back whatever size was asked for.
void RpcClientSU::UserControl_Resize() {
  SetWidth(kFixedSize);
  SetHeight(kFixedSize);
}

std::string RpcClientSU::ClientAddress() const { return impl_->call_.client_address; }
int32_t RpcClientSU::ClientPort() const { return impl_->call_.client_port; }
std::string RpcClientSU::ClientHostName() const { return impl_->call_.client_host_name; }
std::string RpcClientSU::ServerAddress() const { return impl_->call_.server_address; }

// The check comes before the assignment, so an address it throws on leaves the old one in place.
// The other text setters follow the same order.
void RpcClientSU::SetServerAddress(std::string address) {
  CheckLineText(address);
  impl_->call_.server_address = std::move(address);
}

int32_t RpcClientSU::ServerListeningPort() const { return impl_->call_.server_listening_port; }
void RpcClientSU::SetServerListeningPort(int32_t port) {
  impl_->call_.server_listening_port = port;
}
// This port and the host name below come from fields of Impl outside the call data, separate from
// the listening port that the caller sets.
int32_t RpcClientSU::ServerPort() const { return impl_->server_port_; }
std::string RpcClientSU::ServerHostName() const { return impl_->server_host_name_; }

std::string RpcClientSU::ServerApplicationName() const {
  return impl_->call_.server_application_name;
}

void RpcClientSU::SetServerApplicationName(std::string name) {
  CheckLineText(name);
  impl_->call_.server_application_name = std::move(name);
}

std::string RpcClientSU::ClientApplicationName() const {
  return impl_->call_.client_application_name;
}

void RpcClientSU::SetClientApplicationName(std::string name) {
  CheckLineText(name);
  impl_->call_.client_application_name = std::move(name);
}

std::string RpcClientSU::ServerFunctionName() const { return impl_->call_.server_function_name; }

void RpcClientSU::SetServerFunctionName(std::string name) {
  CheckLineText(name);
  impl_->call_.server_function_name = std::move(name);
}

std::string RpcClientSU::FunctionReturnMessage() const {
  return impl_->call_.function_return_message;
}

// Returned by value, so each call builds a new string; SentStream instead gives a reference that
// ends with the control.
std::string RpcClientSU::ReceivedStream() const { return impl_->received_stream_.str(); }
const std::string& RpcClientSU::SentStream() const { return impl_->sent_stream_; }
std::string RpcClientSU::ReceivedVersion() const { return impl_->received_version_; }
int32_t RpcClientSU::AnswerTimeOut() const { return impl_->answer_time_out_; }
// Given in timer ticks, not in milliseconds.
void RpcClientSU::SetAnswerTimeOut(int32_t ticks) { impl_->answer_time_out_ = ticks; }

void RpcClientSU::ClearParameters() { impl_->params_.ClearParameters(); }

// Values go in as Variants but come back from GetParameterValue as text, so the original kind
// cannot be read back there.
void RpcClientSU::SetParameterValue(std::string_view name, const Variant& value) {
  impl_->params_.SetParameterValue(name, value);
}

std::string RpcClientSU::GetParameterValue(std::string_view name) const {
  return impl_->params_.GetParameterValue(name);
}

// The result is delivered through the caller's array instead of a return value.
void RpcClientSU::GetParametersList(TextArray& list) const {
  impl_->params_.GetParametersList(list);
}

void RpcClientSU::SetParametersList(const TextArray& list) {
  impl_->params_.SetParametersList(list);
}

// A view of the live list, not a snapshot: later changes to the parameters show through it, and it
// must not outlive the control.
const ParameterList& RpcClientSU::Parameters() const { return impl_->params_; }

// A host may destroy the control inside the call: the call then returns without
// touching it, so nothing here may follow it.
bool RpcClientSU::CallFunction(std::optional<std::string> ServerFunctionName,
                               std::optional<std::string> ServerApplicationName,
                               std::optional<bool> noWait) {
  return impl_->CallFunction(std::move(ServerFunctionName), std::move(ServerApplicationName),
                             noWait);
}

// The socket is the one holder of the encoding, so there is no second copy to keep in step.
platform::WireEncoding RpcClientSU::GetWireEncoding() const {
  return impl_->WinsockClient.GetWireEncoding();
}

void RpcClientSU::SetWireEncoding(platform::WireEncoding encoding) {
  impl_->WinsockClient.SetWireEncoding(encoding);
}

size_t RpcClientSU::MaxMessageBytes() const { return impl_->max_message_bytes_; }
void RpcClientSU::SetMaxMessageBytes(size_t bytes) { impl_->max_message_bytes_ = bytes; }
// Empty after initialisation. The reference follows later phase changes, so copy the text to keep
// an earlier phase.
const std::string& RpcClientSU::CallPhase() const { return impl_->call_phase_; }

void RpcClientSU::SetTls(const TlsClientOptions& options) { impl_->WinsockClient.SetTls(options); }
void RpcClientSU::ClearTls() { impl_->WinsockClient.ClearTls(); }
bool RpcClientSU::TlsEnabled() const { return impl_->WinsockClient.TlsEnabled(); }
bool RpcClientSU::TlsSessionReused() const { return impl_->WinsockClient.TlsSessionReused(); }

}  // namespace zorvanetic
