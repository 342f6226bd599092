#include "server/rpc_server_mu_impl.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic {

// As WaitRequest, on a listener made elsewhere; ServerListeningPort is left as it is.
void RpcServerMU::WaitRequestOn(int listening_descriptor) {
  platform::Socket& listener = impl_->WinsockServer[0];
  listener.AdoptListener(listening_descriptor);
  if (impl_->accept_paused) listener.SetAcceptPaused(true);
}

RpcServerMU::Counters RpcServerMU::GetCounters() const { return impl_->counters; }

// The listener hands its TLS to every connection it announces.
void RpcServerMU::SetTls(const TlsServerOptions& options) {
  impl_->WinsockServer[0].SetTls(options);
}
void RpcServerMU::ClearTls() { impl_->WinsockServer[0].ClearTls(); }
bool RpcServerMU::TlsEnabled() const { return impl_->WinsockServer[0].TlsEnabled(); }

std::string RpcServerMU::ClientCertificateSubject(int16_t Index) const {
  ServerConnection* connection = impl_->Find(Index);
  if (connection == nullptr || connection->socket == nullptr) return {};
  return connection->socket->TlsPeerSubject();
}

}  // namespace zorvanetic
