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

}  // namespace zorvanetic
