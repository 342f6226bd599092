/*
 * Gives callers a handle whose state and work sit in a shared Impl: the methods read or set its
 * fields, or pass the call on to it. The Impl points back to its Socket through owner, which the
 * destructor clears because the Impl can outlive the handle.
 */
#include "zorvanetic/platform/socket/socket.h"

#include "platform/socket/local_address.h"
#include "platform/socket/socket_impl.h"

namespace zorvanetic::platform {

Socket::Socket(EventLoop& loop) : impl_(std::make_shared<Impl>(loop)) { impl_->owner = this; }

// Safe inside this socket's own event handlers: the connection closes now, and
// the shared state lives on until the event and any pending operation are done.
Socket::~Socket() {
  // Both back pointers go before the connection closes, so nothing that runs from here on reaches
  // the dying Socket or its array through them.
  impl_->owner = nullptr;
  impl_->array = nullptr;
  impl_->CloseNative();
  impl_->DropHeld();
}

std::string Socket::RemoteHost() const { return impl_->remote_host; }
void Socket::SetRemoteHost(std::string host) { impl_->remote_host = std::move(host); }
int32_t Socket::RemotePort() const { return impl_->remote_port; }
void Socket::SetRemotePort(int32_t port) { impl_->remote_port = port; }
std::string Socket::RemoteHostIP() const {
  return impl_->Has(SocketFlag::kPeerKnown) ? PlainAddress(impl_->peer.address()) : std::string();
}

// Known without asking the system where it can be: a listener's port from Listen,
// an accepted connection's from its listener, a connection's once read.
int32_t Socket::LocalPort() const {
  // The state is tested too, because a listener object alone does not mean the socket listens:
  // after Close the state is kClosed and this port is no longer given.
  if (impl_->listener && impl_->state == SocketState::kListening) return impl_->listener->port;
  if (impl_->known_local_port != 0) return impl_->known_local_port;
  if (const asio::ip::tcp::endpoint* local = impl_->LocalEndpoint()) return local->port();
  // Last resort: the port SetLocalPort stored, which need not be bound yet.
  return impl_->local_port;
}

void Socket::SetLocalPort(int32_t port) { impl_->local_port = port; }
bool Socket::ReusePort() const { return impl_->Has(SocketFlag::kReusePort); }
void Socket::SetReusePort(bool reuse) { impl_->flags.Set(SocketFlag::kReusePort, reuse); }

std::string Socket::LocalHostName() const { return MachineHostName(); }

std::string Socket::LocalIP() const {
  const asio::ip::tcp::endpoint* local = impl_->LocalEndpoint();
  if (local != nullptr && !local->address().is_unspecified()) return PlainAddress(local->address());
  return MachineAddress();
}

// Callers see the enumerator's number, so renumbering SocketState changes what they get.
int16_t Socket::State() const { return static_cast<int16_t>(impl_->state); }

WireEncoding Socket::GetWireEncoding() const { return impl_->codec.encoding(); }

void Socket::SetWireEncoding(WireEncoding encoding) {
  impl_->codec.SetEncoding(encoding, impl_->received);
}

void Socket::Connect() { impl_->Connect(); }
void Socket::Listen() { impl_->Listen(); }
void Socket::Accept(int32_t request_id) { impl_->Accept(request_id); }
void Socket::SendData(std::string_view text) { impl_->SendData(text); }
std::string Socket::GetData() { return impl_->GetData(); }
size_t Socket::BytesAvailable() const { return impl_->bytes_waiting; }

void Socket::Close() {
  impl_->AssertLoop();
  impl_->CloseNative();
  impl_->DropHeld();
  impl_->received.clear();
  impl_->bytes_waiting = 0;
  // What the codec still holds goes into a local string and is dropped; flushed into received, it
  // would turn up as data after the close.
  std::string discarded;
  impl_->codec.Flush(discarded);
  impl_->state = SocketState::kClosed;
}

void Socket::SetTls(const TlsClientOptions& options) {
  impl_->AssertLoop();
  // Client and server options fill the same field, so the later SetTls call replaces the earlier
  // one.
  impl_->tls_context = TlsContext::ForClient(options);
}

void Socket::SetTls(const TlsServerOptions& options) {
  impl_->AssertLoop();
  impl_->tls_context = TlsContext::ForServer(options);
}

void Socket::ClearTls() { impl_->tls_context.reset(); }
// Tells that TLS is configured, not that a session is running: that is impl_->tls, which ClearTls
// leaves alone.
bool Socket::TlsEnabled() const { return impl_->tls_context != nullptr; }
bool Socket::TlsSessionReused() const { return impl_->tls_reused; }

std::string Socket::TlsPeerSubject() const {
  // Empty without a session and also during the handshake, when the peer's certificate may not
  // have been received yet.
  if (!impl_->tls || impl_->Has(SocketFlag::kTlsHandshaking)) return {};
  return impl_->tls->PeerSubject();
}

void Socket::SetAcceptPaused(bool paused) { impl_->SetAcceptPaused(paused); }
bool Socket::AcceptPaused() const { return impl_->Has(SocketFlag::kAcceptPaused); }

}  // namespace zorvanetic::platform
