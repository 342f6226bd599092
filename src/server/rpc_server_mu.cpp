#include "zorvanetic/server/rpc_server_mu.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "server/rpc_server_mu_impl.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic {

namespace {

constexpr int32_t kFixedSize = 450;

}  // namespace

RpcServerMU::RpcServerMU(platform::EventLoop& loop, int32_t slot_ceiling)
    : impl_(std::make_unique<Impl>(*this, loop, slot_ceiling)) {
  UserControl_Initialize();
}

RpcServerMU::~RpcServerMU() = default;

void RpcServerMU::UserControl_Initialize() {
  SetWidth(kFixedSize);
  SetHeight(kFixedSize);
  impl_->receive_busy = false;
}

void RpcServerMU::UserControl_Resize() {
  SetWidth(kFixedSize);
  SetHeight(kFixedSize);
}

int32_t RpcServerMU::ServerListeningPort() const { return impl_->settings.listening_port; }
void RpcServerMU::SetServerListeningPort(int32_t port) { impl_->settings.listening_port = port; }

// Socket failures of either step reach the host unchanged.
void RpcServerMU::WaitRequest() {
  platform::Socket& listener = impl_->WinsockServer[0];
  listener.SetLocalPort(impl_->settings.listening_port);
  listener.SetReusePort(impl_->settings.reuse_port);
  listener.Listen();
  if (impl_->accept_paused) listener.SetAcceptPaused(true);
}

void RpcServerMU::StopWaiting() { impl_->WinsockServer[0].Close(); }

// Step 1 sends the answer; any failure in it is passed over and step 2, dropping
// the record, runs all the same. The record goes as soon as its answer is composed,
// before the answer is queued, so that a large request and its answer are not all
// held at once. An answer that would take the server past MaxHeldBytes is not sent:
// its connection is closed.
void RpcServerMU::ReturnFunction(int16_t Index) {
  try {
    platform::Socket& socket = impl_->WinsockServer[Index];
    const int32_t local_port = socket.LocalPort();
    const std::string local_host_name = socket.LocalHostName();
    std::string answer =
        impl_->Record(Index)->PrepareMessage(Variant(local_port), Variant(local_host_name));
    impl_->DropRecord(Index);
    if (!impl_->HoldAnswer(Index, answer.size())) {
      impl_->DropConnection(Index);
      return;
    }
    try {
      socket.SendData(answer);
    } catch (...) {
      if (ServerConnection* connection = impl_->Find(Index)) impl_->ReleaseAnswerBytes(*connection);
      throw;
    }
    ++impl_->counters.answers_sent;
    impl_->counters.bytes_sent += answer.size();
  } catch (...) {
    // Nothing is sent.
  }
  impl_->DropRecord(Index);
  // A connection left open after its answer is idle from now: a client that does not
  // take its answer is ended like one that sends nothing. Its taking the answer
  // (SendComplete) counts as activity.
  ServerConnection* connection = impl_->Find(Index);
  if (connection != nullptr && connection->socket != nullptr) {
    impl_->idle.Touch(connection->idle, Index);
  }
}

platform::WireEncoding RpcServerMU::GetWireEncoding() const {
  return impl_->settings.wire_encoding;
}

void RpcServerMU::SetWireEncoding(platform::WireEncoding encoding) {
  impl_->settings.wire_encoding = encoding;
  for (int32_t index = 0; index <= impl_->settings.slot_ceiling; ++index) {
    if (platform::Socket* socket = impl_->WinsockServer.Find(index)) {
      socket->SetWireEncoding(encoding);
    }
  }
}

size_t RpcServerMU::MaxMessageBytes() const { return impl_->settings.max_message_bytes; }
void RpcServerMU::SetMaxMessageBytes(size_t bytes) { impl_->settings.max_message_bytes = bytes; }
size_t RpcServerMU::MaxHeldBytes() const { return impl_->settings.max_held_bytes; }
void RpcServerMU::SetMaxHeldBytes(size_t bytes) { impl_->settings.max_held_bytes = bytes; }
size_t RpcServerMU::HeldBytes() const { return impl_->held_bytes; }

int32_t RpcServerMU::IdleTimeOut() const { return impl_->idle.TimeOut(); }
void RpcServerMU::SetIdleTimeOut(int32_t seconds) { impl_->idle.SetTimeOut(seconds); }
int32_t RpcServerMU::SlotCeiling() const { return impl_->settings.slot_ceiling; }
bool RpcServerMU::ReusePort() const { return impl_->settings.reuse_port; }
void RpcServerMU::SetReusePort(bool reuse) { impl_->settings.reuse_port = reuse; }

int32_t RpcServerMU::BoundPort() const {
  const platform::Socket* listener = impl_->WinsockServer.Find(0);
  if (listener == nullptr || listener->StateKind() != platform::SocketState::kListening) return 0;
  return listener->LocalPort();
}

int32_t RpcServerMU::OpenConnections() const {
  return impl_->WinsockServer.Count() - (impl_->WinsockServer.Exists(0) ? 1 : 0);
}

void RpcServerMU::SetAllowedClients(std::string_view list) {
  std::optional<ClientAddressList> parsed = ClientAddressList::Parse(list);
  if (!parsed) throw Error(ErrorCode::kInvalidProcedureCall);
  impl_->settings.allowed = std::move(*parsed);
  impl_->settings.allowed_text = std::string(list);
}

std::string RpcServerMU::AllowedClients() const { return impl_->settings.allowed_text; }

int32_t RpcServerMU::MaxConnectionsPerAddress() const { return impl_->settings.max_per_address; }

void RpcServerMU::SetMaxConnectionsPerAddress(int32_t connections) {
  if (connections < 0) throw Error(ErrorCode::kInvalidProcedureCall);
  impl_->settings.max_per_address = connections;
}

}  // namespace zorvanetic
