#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/index_allocator.h"
#include "record/end_of_message_detector.h"
#include "server/idle_connections.h"
#include "zorvanetic/collection/obj_collection.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/lifetime.h"
#include "zorvanetic/platform/socket/socket_array.h"
#include "zorvanetic/record/rpc_data_class.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic {

// The decimal text of a slot number, under which its record is filed ("-3" stays "-3").
std::string SlotKey(int32_t index);

// The server's working state: the socket array, the record collection, the
// control-wide busy flag and what is kept per slot while it is taken.
struct RpcServerMU::Impl {
  // What a taken slot needs besides its socket element and its record.
  struct Slot {
    EndOfMessageDetector end_of_message;
    size_t bytes_received = 0;
    // What the slot adds to the server's held bytes: its request while its record
    // keeps it, then its answer until the kernel has taken it.
    size_t held_request = 0;
    size_t held_answer = 0;
    bool announced = false;  // FunctionRequested was raised for this connection
    // The connection's record is filed when first needed (its first data, or a host
    // call naming the slot): a connection that sends nothing costs no record.
    bool record_due = false;
    uint64_t connection = 0;  // which connection holds the slot: a new one gets a new number
  };

  Impl(RpcServerMU& owner, platform::EventLoop& event_loop);

  // ConnectionRecords, created on first use.
  ObjCollection& Records();
  // The record filed under the slot key, filed now if it is due; throws the
  // collection's missing-key error.
  std::shared_ptr<RPCDataClass> Record(int32_t index);

  void WinsockServer_ConnectionRequest(int32_t index, int32_t request_id);
  void WinsockServer_DataArrival(int32_t index, int32_t bytes_total);
  void WinsockServer_Close(int32_t index);

  // Takes in one piece (the steps guarded by ReceiveBusy) and returns its record.
  std::shared_ptr<RPCDataClass> TakePiece(int32_t index, Slot* slot, std::string& piece);
  // Closes and destroys a connection's element and drops an unannounced record.
  void DropConnection(int32_t index);
  // Frees slot `index` once it has neither a socket element nor a record.
  void ReleaseIfUnused(int32_t index);
  void UpdateAcceptPause();
  Slot* FindSlot(int32_t index);
  // The request's bytes leave the server's count (its record is gone).
  void ReleaseRequestBytes(int32_t index);
  // The answer's bytes leave it (the kernel took them, or the connection is gone).
  void ReleaseAnswerBytes(int32_t index);
  bool WouldPassBudget(size_t bytes) const {
    return held_bytes > max_held_bytes || bytes > max_held_bytes - held_bytes;
  }
  // Counts an answer of `bytes` for slot `index`; false when it would pass MaxHeldBytes.
  bool HoldAnswer(int32_t index, size_t bytes);
  // Whether slot `index` still holds `connection` with `record` filed for it.
  bool StillServing(int32_t index, uint64_t connection, const RPCDataClass* record);

  RpcServerMU& self;
  platform::EventLoop& loop;
  std::unique_ptr<ObjCollection> connection_records;
  size_t max_held_bytes = RpcServerMU::kDefaultMaxHeldBytes;
  size_t held_bytes = 0;  // the sum of every slot's held_request and held_answer
  bool receive_busy = false;
  // A number is taken while it has a socket element or a held record.
  platform::IndexAllocator slots;
  std::vector<std::unique_ptr<Slot>> slot_state;  // by slot number, grown on demand
  bool accept_paused = false;
  uint64_t last_connection = 0;
  platform::Lifetime lifetime;
  // Connections whose request is not complete, ended when silent past IdleTimeOut.
  IdleConnections idle;
  Counters counters;
  // Declared last so that it goes first: no socket event reaches a half-destroyed server.
  platform::SocketArray WinsockServer;
};

}  // namespace zorvanetic
