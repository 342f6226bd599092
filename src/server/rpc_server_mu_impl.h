#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/index_allocator.h"
#include "server/client_address_list.h"
#include "server/idle_connections.h"
#include "server/server_connection.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/lifetime.h"
#include "zorvanetic/platform/socket/socket_array.h"
#include "zorvanetic/record/rpc_data_class.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic {

// The server's working state: its settings, the socket array, the slot table of
// connections, the control-wide busy flag and the bytes all connections hold.
struct RpcServerMU::Impl {
  // What the host sets; read when used.
  struct Settings {
    int32_t listening_port = 0;
    int32_t slot_ceiling = kMaxSlots;
    size_t max_message_bytes = kDefaultMaxMessageBytes;
    size_t max_held_bytes = kDefaultMaxHeldBytes;
    bool reuse_port = false;
    platform::WireEncoding wire_encoding = platform::WireEncoding::kUtf8;
    std::string allowed_text;  // the allow-list as the host set it
    ClientAddressList allowed;
    int32_t max_per_address = 0;  // 0: no cap
  };

  Impl(RpcServerMU& owner, platform::EventLoop& event_loop, int32_t slot_ceiling);

  // The connection on slot `index`, if the slot is taken.
  ServerConnection* Find(int32_t index);
  // The record of slot `index`, made now if it is due; throws error 5 when there is none.
  std::shared_ptr<RPCDataClass> Record(int32_t index);

  void WinsockServer_ConnectionRequest(int32_t index, int32_t request_id);
  void WinsockServer_DataArrival(int32_t index, int32_t bytes_total);
  void WinsockServer_SendComplete(int32_t index);
  void WinsockServer_Close(int32_t index);

  // Takes in one piece (the steps guarded by ReceiveBusy) and returns its record.
  std::shared_ptr<RPCDataClass> TakePiece(int32_t index, ServerConnection* connection,
                                          std::string& piece);
  // Closes and destroys a connection's socket and drops an unannounced record.
  void DropConnection(int32_t index);
  // Drops the record of slot `index` (its answer was composed, or nobody will ask for it).
  void DropRecord(int32_t index);
  // Frees slot `index` once its connection has neither a socket nor a record.
  void ReleaseIfUnused(int32_t index);
  void UpdateAcceptPause();
  // Whether a connection from `peer` (as ClientAddressList::Plain gives it) may be taken:
  // on the allow-list and under the per-address cap. O(1) besides the list's entries.
  bool Admits(const asio::ip::address& peer) const;
  // The answer's bytes leave the count (the kernel took them, or the connection is gone).
  void ReleaseAnswerBytes(ServerConnection& connection);
  bool WouldPassBudget(size_t bytes) const;
  // Counts an answer of `bytes` for slot `index`; false when it would pass MaxHeldBytes.
  bool HoldAnswer(int32_t index, size_t bytes);
  // Whether slot `index` still holds connection `number` with `record` as its record.
  bool StillServing(int32_t index, uint64_t number, const RPCDataClass* record);

  RpcServerMU& self;
  platform::EventLoop& loop;
  Settings settings;
  bool receive_busy = false;
  bool accept_paused = false;
  size_t held_bytes = 0;  // the sum of every connection's held_request and held_answer
  // A number is taken while it has a connection.
  platform::IndexAllocator slots;
  std::vector<std::unique_ptr<ServerConnection>> connections;  // by slot number, grown on demand
  uint64_t last_connection = 0;
  platform::Lifetime lifetime;
  // Connections whose request is not complete or that were answered, ended when silent
  // past IdleTimeOut. Declared after `connections`, so that it goes first and lets go of
  // their entries.
  IdleConnections idle;
  Counters counters;
  // Open connections per client address; an address leaves when its last one closes.
  std::unordered_map<asio::ip::address, int32_t> per_address;
  // Declared last so that it goes first: no socket event reaches a half-destroyed server.
  platform::SocketArray WinsockServer;
};

}  // namespace zorvanetic
