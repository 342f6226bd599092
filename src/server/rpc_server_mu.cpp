#include "zorvanetic/server/rpc_server_mu.h"

#include <algorithm>

#include "server/rpc_server_mu_impl.h"

namespace zorvanetic {

namespace {

constexpr int32_t kFixedSize = 450;

}  // namespace

RpcServerMU::RpcServerMU(platform::EventLoop& loop, int32_t slot_ceiling)
    : impl_(std::make_unique<Impl>(*this, loop)),
      slot_ceiling_(std::clamp(slot_ceiling, int32_t{1}, kMaxSlots)) {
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

// Socket failures of either step reach the host unchanged.
void RpcServerMU::WaitRequest() {
  platform::Socket& listener = impl_->WinsockServer[0];
  listener.SetLocalPort(server_listening_port_);
  listener.SetReusePort(reuse_port_);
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
    DropRecord(Index);
    if (!impl_->HoldAnswer(Index, answer.size())) {
      impl_->DropConnection(Index);
      return;
    }
    try {
      socket.SendData(answer);
    } catch (...) {
      impl_->ReleaseAnswerBytes(Index);
      throw;
    }
    ++impl_->counters.answers_sent;
    impl_->counters.bytes_sent += answer.size();
  } catch (...) {
    // Nothing is sent.
  }
  DropRecord(Index);
  // A connection left open after its answer is idle from now: a client that does not
  // take its answer is ended like one that sends nothing. Its taking the answer
  // (SendComplete) counts as activity.
  if (impl_->WinsockServer.Exists(Index)) impl_->idle.Touch(Index);
}

void RpcServerMU::DropRecord(int16_t Index) {
  try {
    impl_->Records().RemoveKey(SlotKey(Index));
    impl_->ReleaseRequestBytes(Index);
    impl_->ReleaseIfUnused(Index);
  } catch (...) {
    // Nothing to drop.
  }
}

void RpcServerMU::SetWireEncoding(platform::WireEncoding encoding) {
  wire_encoding_ = encoding;
  for (int32_t index = 0; index <= slot_ceiling_; ++index) {
    if (platform::Socket* socket = impl_->WinsockServer.Find(index)) {
      socket->SetWireEncoding(encoding);
    }
  }
}

size_t RpcServerMU::MaxHeldBytes() const { return impl_->max_held_bytes; }
void RpcServerMU::SetMaxHeldBytes(size_t bytes) { impl_->max_held_bytes = bytes; }
size_t RpcServerMU::HeldBytes() const { return impl_->held_bytes; }

int32_t RpcServerMU::IdleTimeOut() const { return impl_->idle.TimeOut(); }
void RpcServerMU::SetIdleTimeOut(int32_t seconds) { impl_->idle.SetTimeOut(seconds); }

int32_t RpcServerMU::BoundPort() const {
  const platform::Socket* listener = impl_->WinsockServer.Find(0);
  if (listener == nullptr || listener->StateKind() != platform::SocketState::kListening) return 0;
  return listener->LocalPort();
}

int32_t RpcServerMU::OpenConnections() const {
  return impl_->WinsockServer.Count() - (impl_->WinsockServer.Exists(0) ? 1 : 0);
}

}  // namespace zorvanetic
