#pragma once

#include "zorvanetic/platform/socket/tls_options.h"

namespace zorvanetic {

// What RpcClientSU::SetTls takes: the certificate authorities, the name to verify, an
// optional client certificate, and the option that turns verification off.
using TlsClientOptions = platform::TlsClientOptions;

}  // namespace zorvanetic
