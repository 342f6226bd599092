#pragma once

#include "zorvanetic/platform/socket/tls_options.h"

namespace zorvanetic {

// What RpcServerMU::SetTls takes: the certificate and key, and the authorities of the
// client certificates it requires.
using TlsServerOptions = platform::TlsServerOptions;

}  // namespace zorvanetic
