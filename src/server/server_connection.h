#pragma once

#include <asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "record/end_of_message_detector.h"
#include "server/idle_connections.h"
#include "zorvanetic/platform/socket/socket.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic {

// One client connection of the server, from its acceptance until both its socket and its
// record are gone; the server's slot table maps the slot number to it. Everything the
// connection needs is here: its socket (an element of the server's socket array, which
// raises its events with the slot number), the end-of-message detector, the bytes it
// brought and holds, its place among the idle connections and its call record.
struct ServerConnection {
  explicit ServerConnection(uint64_t connection_number) : number(connection_number) {}
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Neither a socket nor a record: nothing holds the slot any more (a record still due
  // is never made once the socket is gone).
  bool Unused() const { return socket == nullptr && !record; }

  const uint64_t number;  // which connection holds the slot: a newcomer gets a new number
  platform::Socket* socket = nullptr;  // while open
  EndOfMessageDetector end_of_message;
  size_t bytes_received = 0;  // request text taken in, against MaxMessageBytes
  // What the connection adds to the server's held bytes: its request while its record
  // keeps it, then its answer until the kernel has taken it.
  size_t held_request = 0;
  size_t held_answer = 0;
  bool announced = false;  // FunctionRequested was raised for this connection
  // The record is made when first needed (the first data, or a host call naming the
  // slot): a connection that sends nothing costs no record. Once its answer is composed
  // the record goes, and none is due any more.
  bool record_due = false;
  std::shared_ptr<RPCDataClass> record;
  IdleConnections::Entry idle;
  // The count of the client's address (IPv4-mapped ones as IPv4) among the server's
  // open connections per address, while the socket is open; it goes down when the socket
  // goes. The count's entry stays where it is while it counts this connection.
  std::pair<const asio::ip::address, int32_t>* address_count = nullptr;
};

}  // namespace zorvanetic
