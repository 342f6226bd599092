#include "server/rpc_server_mu_impl.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/platform/message_box.h"

namespace zorvanetic {

namespace {

constexpr const char* kDataArrivalTitle = "Server DataArrival";
constexpr const char* kParserTitle = "Server ParseReceivedData";

}  // namespace

std::string SlotKey(int32_t index) { return DecimalText(index); }

RpcServerMU::Impl::Impl(RpcServerMU& owner, platform::EventLoop& event_loop)
    : self(owner),
      loop(event_loop),
      idle(event_loop, [this](int32_t index) { DropConnection(index); }),
      WinsockServer(event_loop) {
  WinsockServer.Create(0);
  WinsockServer.ConnectionRequest.Add([this](int32_t index, int32_t request_id) {
    WinsockServer_ConnectionRequest(index, request_id);
  });
  WinsockServer.DataArrival.Add(
      [this](int32_t index, int32_t bytes) { WinsockServer_DataArrival(index, bytes); });
  WinsockServer.CloseEvent.Add([this](int32_t index) { WinsockServer_Close(index); });
  // One answer per connection: once the kernel has it, the connection holds nothing.
  WinsockServer.SendComplete.Add([this](int32_t index) {
    if (index < 1 || Records().FindKey(SlotKey(index))) return;
    ReleaseAnswerBytes(index);
    idle.Touch(index);
  });
}

ObjCollection& RpcServerMU::Impl::Records() {
  if (!connection_records) connection_records = std::make_unique<ObjCollection>();
  return *connection_records;
}

std::shared_ptr<RPCDataClass> RpcServerMU::Impl::Record(int32_t index) {
  const std::string key = SlotKey(index);
  if (Slot* slot = FindSlot(index); slot != nullptr && slot->record_due) {
    Records().Add(key, Variant(std::make_shared<RPCDataClass>()), key);
    slot->record_due = false;
  }
  ObjElementRef element = Records().Item(Variant(key));
  auto record = std::dynamic_pointer_cast<RPCDataClass>(element->Value().AsObject());
  if (!record) throw Error(ErrorCode::kTypeMismatch);
  return record;
}

RpcServerMU::Impl::Slot* RpcServerMU::Impl::FindSlot(int32_t index) {
  if (index < 1 || static_cast<size_t>(index) >= slot_state.size()) return nullptr;
  return slot_state[index].get();
}

void RpcServerMU::Impl::ReleaseRequestBytes(int32_t index) {
  if (Slot* slot = FindSlot(index)) held_bytes -= std::exchange(slot->held_request, 0);
}

void RpcServerMU::Impl::ReleaseAnswerBytes(int32_t index) {
  if (Slot* slot = FindSlot(index)) held_bytes -= std::exchange(slot->held_answer, 0);
}

bool RpcServerMU::Impl::HoldAnswer(int32_t index, size_t bytes) {
  Slot* slot = FindSlot(index);
  if (slot == nullptr) return true;  // nothing to count it against: the send fails anyway
  if (WouldPassBudget(bytes)) return false;
  held_bytes += bytes;
  slot->held_answer += bytes;
  return true;
}

// The lowest number with neither a socket element nor a record, a fresh record
// under its key, then Accept. Any failure after the element was made undoes it all,
// so the slot is free again and the unaccepted connection is closed by the listener.
void RpcServerMU::Impl::WinsockServer_ConnectionRequest(int32_t /*index*/, int32_t request_id) {
  int32_t n = slots.LowestFree(self.slot_ceiling_);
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
  if (slot_state.size() <= static_cast<size_t>(n)) slot_state.resize(n + 1);
  slot_state[n] = std::make_unique<Slot>();
  slot_state[n]->connection = ++last_connection;
  try {
    socket->SetWireEncoding(self.wire_encoding_);
    socket->Accept(request_id);
  } catch (const std::exception&) {
    WinsockServer.Destroy(n);
    ReleaseIfUnused(n);
    return;
  }
  slot_state[n]->record_due = true;
  ++counters.connections_accepted;
  idle.Touch(n);
  UpdateAcceptPause();
}

// The parser's box and the busy wait let host events run: the server may be destroyed
// meanwhile, or the connection answered and its slot taken by a newcomer. The request
// is announced only if the slot still holds the connection that sent it.
void RpcServerMU::Impl::WinsockServer_DataArrival(int32_t index, int32_t /*bytes_total*/) {
  platform::LifetimeWatch alive(lifetime);
  if (Slot* slot = FindSlot(index); slot != nullptr && !slot->announced) idle.Touch(index);
  try {
    if (receive_busy && !loop.WaitUntil([this] { return !receive_busy; }, lifetime)) return;
    receive_busy = true;
    Slot* slot = FindSlot(index);
    std::string piece;
    std::shared_ptr<RPCDataClass> record = TakePiece(index, slot, piece);
    receive_busy = false;
    record->AppendReceived(piece);
    const bool complete = slot->end_of_message.Feed(piece);
    record->SetWKA(std::move(piece));  // the piece itself: its one copy is in the stream
    if (!complete) return;
    // Marked before parsing: a close while the parser's box is open keeps the record,
    // and a held request is never ended as idle.
    slot->announced = true;
    idle.Forget(index);
    const uint64_t connection = slot->connection;
    if (std::optional<Error> error = record->ParseRequest()) {
      platform::ShowMessageBox(ErrorBoxText(error->Number(), error->Description()), kParserTitle);
    }
    if (!alive || !StillServing(index, connection, record.get())) return;
    record.reset();  // the host's ReturnFunction inside the event then frees it at once
    int16_t request_id = static_cast<int16_t>(index);
    ++counters.requests_announced;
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
std::shared_ptr<RPCDataClass> RpcServerMU::Impl::TakePiece(int32_t index, Slot* slot,
                                                           std::string& piece) {
  platform::Socket& socket = WinsockServer[index];
  piece = socket.GetData();
  std::shared_ptr<RPCDataClass> record = Record(index);
  if (slot == nullptr) throw Error(ErrorCode::kNoSuchSocketIndex);
  slot->bytes_received += piece.size();
  counters.bytes_received += piece.size();
  if (slot->bytes_received > self.max_message_bytes_ || WouldPassBudget(piece.size())) {
    piece.clear();
    DropConnection(index);
    throw Error(ErrorCode::kMessageTooLarge);
  }
  held_bytes += piece.size();
  slot->held_request += piece.size();
  return record;
}

bool RpcServerMU::Impl::StillServing(int32_t index, uint64_t connection,
                                     const RPCDataClass* record) {
  Slot* slot = FindSlot(index);
  if (slot == nullptr || slot->connection != connection || !connection_records) return false;
  ObjElementRef element = connection_records->FindKey(SlotKey(index));
  return element && element->Value().IsObject() && element->Value().AsObject().get() == record;
}

void RpcServerMU::Impl::DropConnection(int32_t index) {
  if (index < 1) return;
  idle.Forget(index);
  if (platform::Socket* socket = WinsockServer.Find(index)) {
    socket->Close();
    WinsockServer.Destroy(index);
  }
  ReleaseAnswerBytes(index);
  Slot* slot = FindSlot(index);
  if (slot == nullptr || !slot->announced) {
    Records().RemoveKey(SlotKey(index));
    ReleaseRequestBytes(index);
  }
  ReleaseIfUnused(index);
}

// The client has gone. A record whose request was never announced belongs to no
// RequestID the host knows of, so it goes too; an announced one waits for ReturnFunction.
void RpcServerMU::Impl::WinsockServer_Close(int32_t index) {
  if (index < 1) return;
  try {
    WinsockServer.Destroy(index);
  } catch (const Error&) {
    // Already gone: nothing to do.
  }
  DropConnection(index);
}

void RpcServerMU::Impl::ReleaseIfUnused(int32_t index) {
  if (index < 1 || index > platform::IndexAllocator::kMaxIndex || !slots.Taken(index)) return;
  if (WinsockServer.Exists(index) || Records().FindKey(SlotKey(index))) return;
  slots.Release(index);
  ReleaseRequestBytes(index);
  ReleaseAnswerBytes(index);
  if (static_cast<size_t>(index) < slot_state.size()) slot_state[index].reset();
  UpdateAcceptPause();
}

// With every slot up to the ceiling taken, new clients wait in the kernel's queue.
void RpcServerMU::Impl::UpdateAcceptPause() {
  const bool full = slots.LowestFree(self.slot_ceiling_) == 0;
  if (full == accept_paused) return;
  accept_paused = full;
  try {
    WinsockServer[0].SetAcceptPaused(full);
  } catch (const Error&) {
    // The listener is closed; WaitRequest applies the pause again.
  }
}

}  // namespace zorvanetic
