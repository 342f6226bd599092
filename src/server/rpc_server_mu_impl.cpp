#include "server/rpc_server_mu_impl.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/socket/parked_connections.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/platform/message_box.h"

namespace zorvanetic {

namespace {

constexpr const char* kDataArrivalTitle = "Server DataArrival";
constexpr const char* kParserTitle = "Server ParseReceivedData";

}  // namespace

RpcServerMU::Impl::Impl(RpcServerMU& owner, platform::EventLoop& event_loop, int32_t slot_ceiling)
    : self(owner),
      loop(event_loop),
      idle(event_loop, [this](int32_t index) { DropConnection(index); }),
      WinsockServer(event_loop) {
  settings.slot_ceiling = std::clamp(slot_ceiling, int32_t{1}, kMaxSlots);
  WinsockServer.Create(0);
  WinsockServer.ConnectionRequest.Add([this](int32_t index, int32_t request_id) {
    WinsockServer_ConnectionRequest(index, request_id);
  });
  WinsockServer.DataArrival.Add(
      [this](int32_t index, int32_t bytes) { WinsockServer_DataArrival(index, bytes); });
  WinsockServer.SendComplete.Add([this](int32_t index) { WinsockServer_SendComplete(index); });
  WinsockServer.CloseEvent.Add([this](int32_t index) { WinsockServer_Close(index); });
  // A connection's TLS failure is followed by its close; it is only counted.
  WinsockServer.ErrorEvent.Add([this](int32_t index, const Error& error) {
    const int32_t number = error.Number();
    if (index >= 1 && number >= static_cast<int32_t>(ErrorCode::kTlsHandshakeFailed) &&
        number <= static_cast<int32_t>(ErrorCode::kTlsNotTls)) {
      ++counters.tls_failures;
    }
  });
}

ServerConnection* RpcServerMU::Impl::Find(int32_t index) {
  if (index < 1 || static_cast<size_t>(index) >= connections.size()) return nullptr;
  return connections[index].get();
}

std::shared_ptr<RPCDataClass> RpcServerMU::Impl::Record(int32_t index) {
  ServerConnection* connection = Find(index);
  if (connection == nullptr) throw Error(ErrorCode::kInvalidProcedureCall);
  if (connection->record_due) {
    connection->record = std::make_shared<RPCDataClass>();
    connection->record_due = false;
  }
  if (!connection->record) throw Error(ErrorCode::kInvalidProcedureCall);
  return connection->record;
}

// The lowest number without a connection, then Accept. Any failure after the element
// was made undoes it all, so the slot is free again and the unaccepted connection is
// closed by the listener. So is a connection the server does not admit, before it
// costs a slot or an event.
void RpcServerMU::Impl::WinsockServer_ConnectionRequest(int32_t /*index*/, int32_t request_id) {
  const std::optional<asio::ip::tcp::endpoint> peer =
      platform::ParkedConnections::PeerOf(request_id, loop);
  if (!peer) return;
  const asio::ip::address address = ClientAddressList::Plain(peer->address());
  if (!Admits(address)) {
    ++counters.connections_refused;
    return;
  }
  int32_t n = slots.LowestFree(settings.slot_ceiling);
  if (n == 0) {
    UpdateAcceptPause();
    return;
  }
  platform::Socket* socket = nullptr;
  try {
    socket = &WinsockServer.Create(n);
  } catch (const Error&) {
    return;
  }
  slots.Take(n);
  if (connections.size() <= static_cast<size_t>(n)) connections.resize(n + 1);
  connections[n] = std::make_unique<ServerConnection>(++last_connection);
  ServerConnection& connection = *connections[n];
  connection.socket = socket;
  try {
    socket->SetWireEncoding(settings.wire_encoding);
    socket->Accept(request_id);
  } catch (const std::exception&) {
    connection.socket = nullptr;
    WinsockServer.Destroy(n);
    ReleaseIfUnused(n);
    return;
  }
  ++counters.connections_accepted;
  auto& count = *per_address.try_emplace(address, 0).first;
  ++count.second;
  connection.address_count = &count;
  connection.record_due = true;
  idle.Touch(connection.idle, n);
  UpdateAcceptPause();
}

// The parser's box and the busy wait let host events run: the server may be destroyed
// meanwhile, or the connection answered and its slot taken by a newcomer. The request
// is announced only if the slot still holds the connection that sent it.
void RpcServerMU::Impl::WinsockServer_DataArrival(int32_t index, int32_t /*bytes_total*/) {
  platform::LifetimeWatch alive(lifetime);
  if (ServerConnection* connection = Find(index); connection != nullptr && !connection->announced) {
    idle.Touch(connection->idle, index);
  }
  try {
    if (receive_busy && !loop.WaitUntil([this] { return !receive_busy; }, lifetime)) return;
    receive_busy = true;
    ServerConnection* connection = Find(index);
    std::string piece;
    std::shared_ptr<RPCDataClass> record = TakePiece(index, connection, piece);
    receive_busy = false;
    record->AppendReceived(piece);
    const bool complete = connection->end_of_message.Feed(piece);
    record->SetWKA(std::move(piece));  // the piece itself: its one copy is in the stream
    if (!complete) return;
    // Marked before parsing: a close while the parser's box is open keeps the record,
    // and a held request is never ended as idle.
    connection->announced = true;
    idle.Forget(connection->idle);
    const uint64_t number = connection->number;
    if (std::optional<Error> error = record->ParseRequest()) {
      platform::ShowMessageBox(ErrorBoxText(error->Number(), error->Description()), kParserTitle);
    }
    if (!alive || !StillServing(index, number, record.get())) return;
    record.reset();  // the host's ReturnFunction inside the event then frees it at once
    ++counters.requests_announced;
    int16_t request_id = static_cast<int16_t>(index);
    self.FunctionRequested.Raise(request_id);
  } catch (const Error& e) {
    if (!alive) return;
    receive_busy = false;
    platform::ShowMessageBox(ErrorBoxText(e.Number(), e.Description()), kDataArrivalTitle);
  } catch (...) {
    if (alive) receive_busy = false;
    throw;
  }
}

// GetData and the record's look-up; WKA is set once the piece is in the stream. A
// piece that would take the connection over MaxMessageBytes, or the server over
// MaxHeldBytes, is not kept: the connection is dropped instead. Both limits count
// the text as the record stores it (a byte read as a Windows-1252 character may take
// three), so they bound what connections cost whatever the bytes are.
std::shared_ptr<RPCDataClass> RpcServerMU::Impl::TakePiece(int32_t index,
                                                           ServerConnection* connection,
                                                           std::string& piece) {
  platform::Socket& socket = WinsockServer[index];
  piece = socket.GetData();
  std::shared_ptr<RPCDataClass> record = Record(index);
  if (connection == nullptr) throw Error(ErrorCode::kNoSuchSocketIndex);
  connection->bytes_received += piece.size();
  counters.bytes_received += piece.size();
  if (connection->bytes_received > settings.max_message_bytes || WouldPassBudget(piece.size())) {
    piece.clear();
    DropConnection(index);
    throw Error(ErrorCode::kMessageTooLarge);
  }
  held_bytes += piece.size();
  connection->held_request += piece.size();
  return record;
}

bool RpcServerMU::Impl::StillServing(int32_t index, uint64_t number, const RPCDataClass* record) {
  ServerConnection* connection = Find(index);
  return connection != nullptr && connection->number == number &&
         connection->record.get() == record;
}

// One answer per connection: once the kernel has it, the connection holds nothing, and
// the client's taking it counts as activity.
void RpcServerMU::Impl::WinsockServer_SendComplete(int32_t index) {
  ServerConnection* connection = Find(index);
  if (connection == nullptr || connection->record) return;
  ReleaseAnswerBytes(*connection);
  idle.Touch(connection->idle, index);
}

void RpcServerMU::Impl::DropConnection(int32_t index) {
  ServerConnection* connection = Find(index);
  if (connection == nullptr) {
    // A socket without a connection is never made; close whatever the number names.
    if (index >= 1 && WinsockServer.Exists(index)) WinsockServer.Destroy(index);
    return;
  }
  idle.Forget(connection->idle);
  if (connection->socket != nullptr) {
    connection->socket = nullptr;
    connection->record_due = false;
    if (auto* count = std::exchange(connection->address_count, nullptr);
        count != nullptr && --count->second <= 0) {
      const asio::ip::address address = count->first;  // not a reference into what goes
      per_address.erase(address);
    }
    if (platform::Socket* socket = WinsockServer.Find(index)) {
      socket->Close();
      WinsockServer.Destroy(index);
    }
  }
  ReleaseAnswerBytes(*connection);
  if (!connection->announced) DropRecord(index);
  ReleaseIfUnused(index);
}

void RpcServerMU::Impl::DropRecord(int32_t index) {
  ServerConnection* connection = Find(index);
  if (connection == nullptr) return;
  connection->record.reset();
  connection->record_due = false;
  held_bytes -= std::exchange(connection->held_request, 0);
  ReleaseIfUnused(index);
}

// The client has gone. A record whose request was never announced belongs to no
// RequestID the host knows of, so it goes too; an announced one waits for ReturnFunction.
void RpcServerMU::Impl::WinsockServer_Close(int32_t index) {
  if (index < 1) return;
  DropConnection(index);
}

void RpcServerMU::Impl::ReleaseIfUnused(int32_t index) {
  ServerConnection* connection = Find(index);
  if (connection == nullptr || !connection->Unused()) return;
  idle.Forget(connection->idle);
  held_bytes -= connection->held_request + connection->held_answer;
  connections[index].reset();
  slots.Release(index);
  UpdateAcceptPause();
}

void RpcServerMU::Impl::ReleaseAnswerBytes(ServerConnection& connection) {
  held_bytes -= std::exchange(connection.held_answer, 0);
}

bool RpcServerMU::Impl::WouldPassBudget(size_t bytes) const {
  return held_bytes > settings.max_held_bytes || bytes > settings.max_held_bytes - held_bytes;
}

bool RpcServerMU::Impl::HoldAnswer(int32_t index, size_t bytes) {
  ServerConnection* connection = Find(index);
  if (connection == nullptr) return true;  // nothing to count it against: the send fails anyway
  if (WouldPassBudget(bytes)) return false;
  held_bytes += bytes;
  connection->held_answer += bytes;
  return true;
}

bool RpcServerMU::Impl::Admits(const asio::ip::address& peer) const {
  if (!settings.allowed.Allows(peer)) return false;
  if (settings.max_per_address <= 0) return true;
  auto count = per_address.find(peer);
  return count == per_address.end() || count->second < settings.max_per_address;
}

// With every slot up to the ceiling taken, new clients wait in the kernel's queue.
void RpcServerMU::Impl::UpdateAcceptPause() {
  const bool full = slots.LowestFree(settings.slot_ceiling) == 0;
  if (full == accept_paused) return;
  accept_paused = full;
  try {
    WinsockServer[0].SetAcceptPaused(full);
  } catch (const Error&) {
    // The listener is closed; WaitRequest applies the pause again.
  }
}

}  // namespace zorvanetic
