#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/collection/obj_collection.h"
#include "zorvanetic/export.h"
#include "zorvanetic/platform/event.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/socket/socket.h"
#include "zorvanetic/platform/socket/socket_array.h"
#include "zorvanetic/platform/user_control.h"
#include "zorvanetic/record/rpc_data_class.h"
#include "zorvanetic/server/tls_server_options.h"

namespace zorvanetic {

// The server control: listens on ServerListeningPort, takes each connection on the
// lowest free slot (1 to the slot ceiling, 32767 by default), keeps one call record
// per connection, raises FunctionRequested(RequestID) for every complete request
// and sends the host's answer with ReturnFunction(Index).
class ZORVANETIC_API RpcServerMU : public platform::UserControl {
 public:
  static constexpr int32_t kMaxSlots = 32767;
  static constexpr size_t kDefaultMaxMessageBytes = size_t{64} << 20;
  static constexpr size_t kDefaultMaxHeldBytes = size_t{1} << 30;

  explicit RpcServerMU(platform::EventLoop& loop, int32_t slot_ceiling = kMaxSlots);
  ~RpcServerMU() override;
  RpcServerMU(const RpcServerMU&) = delete;
  RpcServerMU& operator=(const RpcServerMU&) = delete;

  int32_t ServerListeningPort() const;
  void SetServerListeningPort(int32_t port);
  void WaitRequest();
  void StopWaiting();
  // Waits for requests on `listening_descriptor`, a TCP socket bound and listening
  // already (one handed over by a service manager, say), instead of listening on
  // ServerListeningPort. The control owns the descriptor from the call on and closes it
  // with StopWaiting; failures as for WaitRequest.
  void WaitRequestOn(int listening_descriptor);
  // Never fails.
  void ReturnFunction(int16_t Index);

  // Per-connection members; each fails with 5 when Index names no held record.
  std::string ServerAddress(int16_t Index);
  std::string ClientAddress(int16_t Index);
  int32_t ClientPort(int16_t Index);
  std::string ClientHostName(int16_t Index);
  std::string ServerApplicationName(int16_t Index);
  void SetServerApplicationName(int16_t Index, std::string name);
  std::string ClientApplicationName(int16_t Index);
  std::string ServerFunctionName(int16_t Index);
  void SetServerFunctionName(int16_t Index, std::string name);
  std::string FunctionReturnMessage(int16_t Index);
  void SetFunctionReturnMessage(int16_t Index, std::string text);
  std::string ReceivedStream(int16_t Index);
  void ClearParameters(int16_t Index);
  void SetParameterValue(int16_t Index, std::string_view name, const Variant& value);
  std::string GetParameterValue(int16_t Index, std::string_view name);
  void GetParametersList(int16_t Index, TextArray& list);
  void SetParametersList(int16_t Index, const TextArray& list);

  // RequestID is the slot number; a change the handler makes to it has no effect.
  platform::Event<int16_t&> FunctionRequested{"FunctionRequested"};

  // Settings of the C++ API.
  platform::WireEncoding GetWireEncoding() const;
  void SetWireEncoding(platform::WireEncoding encoding);
  // The most text one connection's request may bring, counted as the record keeps it
  // (UTF-8); past it the connection is dropped and the "Server DataArrival" box reports 40050.
  size_t MaxMessageBytes() const;
  void SetMaxMessageBytes(size_t bytes);
  // The most bytes all connections together may hold: their requests, counted as
  // MaxMessageBytes counts them, and their answers until the kernel has taken them. A
  // connection whose request would pass it is dropped as one past MaxMessageBytes is (the
  // box reports 40050); one whose answer would pass it is closed without the answer.
  // Other connections are served. 1 GiB by default.
  size_t MaxHeldBytes() const;
  void SetMaxHeldBytes(size_t bytes);
  // The bytes held now, as MaxHeldBytes counts them.
  size_t HeldBytes() const;
  // Seconds a connection whose request is not complete (or that was answered) may stay
  // silent before it is closed and its slot freed; 0 (the default) waits for ever. A
  // request announced and not yet answered is never ended this way; an answer the client
  // has not taken within the time-out is. Silence counts from a connection's last data (or
  // its acceptance, or its answer), also when the time-out is set later.
  int32_t IdleTimeOut() const;
  void SetIdleTimeOut(int32_t seconds);
  int32_t SlotCeiling() const;
  // Listen with SO_REUSEPORT (off by default): several servers, in this process or
  // others of the same user, then share ServerListeningPort, each taking a share of
  // the connections. Read by WaitRequest.
  bool ReusePort() const;
  void SetReusePort(bool reuse);
  // The port the listener is bound to (useful after listening on port 0); 0 when closed.
  int32_t BoundPort() const;
  // Number of connections with a socket element.
  int32_t OpenConnections() const;
  // Who may connect: IPv4 and IPv6 addresses and prefixes, comma-separated, blanks
  // allowed ("127.0.0.0/8, ::1, 192.0.2.0/24"); an IPv4 client reaching the dual-stack
  // listener matches the IPv4 entries. An empty list (the default) lets everyone in. A
  // connection from another address is closed at once: it raises no event, takes no slot
  // and counts in connections_refused. A malformed list fails with 5 and changes nothing.
  // Connections open already stay. AllowedClients gives the list as it was set.
  void SetAllowedClients(std::string_view list);
  std::string AllowedClients() const;
  // The most connections open at once from one client address; 0 (the default) sets no
  // cap. One past it is closed at once as one refused by the allow-list is, and the other
  // addresses are served; a connection that closes frees its place. Fails with 5 below 0.
  int32_t MaxConnectionsPerAddress() const;
  void SetMaxConnectionsPerAddress(int32_t connections);

  // TLS, off by default: connections accepted from then on speak TLS 1.2 or later with
  // the certificate and key given; with `client_ca_file`, each client must present a
  // certificate of those authorities. A client whose handshake fails (plain text, an
  // unknown or missing certificate) is closed without an event and counts in
  // tls_failures; the other connections are served. Sessions are resumable (TLS 1.3
  // tickets). Files that cannot be read, or a key that does not match the certificate,
  // fail here with 40022 and change nothing. ClearTls makes later connections plain.
  void SetTls(const TlsServerOptions& options);
  void ClearTls();
  bool TlsEnabled() const;
  // The subject of the certificate the client of slot Index presented, in RFC 2253 form
  // ("CN=client,O=Example"); empty when it presented none or the slot has no connection.
  std::string ClientCertificateSubject(int16_t Index) const;

  // What the control has done since it was made, for a host that reports on itself.
  struct Counters {
    uint64_t connections_accepted = 0;
    uint64_t requests_announced = 0;  // FunctionRequested raised
    uint64_t answers_sent = 0;        // ReturnFunction handed an answer to its socket
    uint64_t bytes_received = 0;      // request text taken in, as the records keep it
    uint64_t bytes_sent = 0;          // answer text handed to the sockets
    // Closed at acceptance: not on the allow-list, or past the per-address cap.
    uint64_t connections_refused = 0;
    // Closed because TLS failed: a failed handshake (plain text to the TLS port, a client
    // certificate missing or not trusted) or a record that did not decrypt.
    uint64_t tls_failures = 0;
  };
  Counters GetCounters() const;

 protected:
  void UserControl_Initialize() override;
  void UserControl_Resize() override;

 private:
  // Everything the control keeps: its settings, its sockets and its connections.
  struct ZORVANETIC_HIDDEN Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvanetic
