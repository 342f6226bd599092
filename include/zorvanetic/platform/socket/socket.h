#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/export.h"
#include "zorvanetic/platform/event.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/socket/tls_options.h"

namespace zorvanetic::platform {

enum class SocketState : int16_t {
  kClosed = 0,
  kOpen = 1,
  kListening = 2,
  kConnectionPending = 3,
  kResolvingHost = 4,
  kHostResolved = 5,
  kConnecting = 6,
  kConnected = 7,
  kClosing = 8,
  kError = 9,
};

// How text becomes bytes on the wire. Both ends must use the same one.
// Under UTF-8, received bytes that are not valid UTF-8 are read as Windows-1252.
enum class WireEncoding { kUtf8, kWindows1252 };

// The TCP socket control. All members run on the loop thread; operations that
// take time (resolving, connecting, sending) return at once and finish later
// as state changes and events. Events are raised directly from the loop.
class ZORVANETIC_API Socket {
 public:
  explicit Socket(EventLoop& loop);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  std::string RemoteHost() const;
  void SetRemoteHost(std::string host);
  int32_t RemotePort() const;
  void SetRemotePort(int32_t port);  // stores any number; Connect checks it
  // The address of the connected peer, in plain form ("192.0.2.20", "::1").
  std::string RemoteHostIP() const;

  // Before Listen: the port to bind (0 lets the system choose). Once bound or
  // connected: the real local port.
  int32_t LocalPort() const;
  void SetLocalPort(int32_t port);
  std::string LocalHostName() const;
  // The local address in plain form: of the connection when connected, else of this machine.
  std::string LocalIP() const;

  int16_t State() const;
  SocketState StateKind() const { return static_cast<SocketState>(State()); }

  WireEncoding GetWireEncoding() const;
  void SetWireEncoding(WireEncoding encoding);

  // Resolves RemoteHost (IPv4 or IPv6) and connects, returning at once: State goes
  // 4, 5, 6, then 7; a failure shows later as State 9 and ErrorEvent. Throws at once
  // kInvalidPort (RemotePort outside 0..65535) and kWrongSocketState (not 0 or 9).
  void Connect();
  // Whether Listen shares LocalPort with other listening sockets (of any process of
  // the same user) that ask for it too; off by default. Read by Listen.
  bool ReusePort() const;
  void SetReusePort(bool reuse);
  // Listens on LocalPort on every interface, IPv6 and IPv4. Throws at once, leaving
  // State 0: kInvalidPort, kWrongSocketState, kAddressInUse and other socket errors.
  void Listen();
  // Listens on `descriptor`, a TCP socket (IPv4 or IPv6) that is bound and listening
  // already, as one handed over by a service manager. The socket owns the descriptor
  // from the call on, also when it throws (it is closed then): kWrongSocketState when
  // the socket is not closed, another socket error when the descriptor is not such a
  // socket. LocalPort is then the port it is bound to.
  void AdoptListener(int descriptor);
  // Takes over the connection announced by ConnectionRequest(request_id); a socket
  // that is not closed, or an id no longer waiting, throws kWrongSocketState.
  void Accept(int32_t request_id);
  // Queues the whole text (State 7 or 8, else kWrongSocketState). SendComplete
  // follows, once per call, when all its bytes are with the kernel.
  void SendData(std::string_view text);
  // All text received and not yet taken.
  std::string GetData();
  // Bytes received and not yet taken.
  size_t BytesAvailable() const;
  // Closes at once and drops unsent and untaken data; State is 0 afterwards. Raises
  // no event. Also fine on a closed socket.
  void Close();

  // TLS, off by default. With client options, every connection a later Connect makes
  // speaks TLS: State stays 6 until the handshake is done, and a failed handshake shows
  // as ErrorEvent with a TLS error (40016 to 40021). With server options on a listener,
  // the connections it announces speak TLS once accepted, each connected (State 7) once
  // its handshake is done. The files are read here: options that cannot be used throw
  // kTlsSettingsRefused, naming the file and the reason, and change nothing. ClearTls
  // makes later connections plain again.
  void SetTls(const TlsClientOptions& options);
  void SetTls(const TlsServerOptions& options);
  void ClearTls();
  bool TlsEnabled() const;
  // Whether the last TLS handshake resumed an earlier session (false for a plain one).
  bool TlsSessionReused() const;
  // The subject of the certificate the connected peer presented, in RFC 2253 form
  // ("CN=client,O=Example"); empty without one.
  std::string TlsPeerSubject() const;

  // Listener only: while paused, no connection is taken from the kernel's queue,
  // so waiting clients stay there. Used when a server has no free slot.
  void SetAcceptPaused(bool paused);
  bool AcceptPaused() const;

  // Events. CloseEvent: the peer closed (State 8) or the connection failed (State 9,
  // after ErrorEvent). ErrorEvent: a failure that shows later (State 9).
  Event<int32_t> ConnectionRequest{"Socket ConnectionRequest"};  // request id for Accept
  Event<int32_t> DataArrival{"Socket DataArrival"};              // bytes waiting
  Event<> SendComplete{"Socket SendComplete"};
  Event<> CloseEvent{"Socket Close"};
  Event<const Error&> ErrorEvent{"Socket Error"};

 private:
  // The socket layer's private steps reach the state through SocketAccess; an array
  // raises its elements' events itself, without handlers of its own on each.
  friend struct SocketAccess;
  friend class SocketArray;
  struct ZORVANETIC_HIDDEN Impl;
  std::shared_ptr<Impl> impl_;  // shared with pending operations
};

}  // namespace zorvanetic::platform
