#pragma once

#include <string>

namespace zorvanetic::platform {

// How a client connection speaks TLS (1.2 or later). A plain value type: its layout is
// these members in this order, and it stays so through 5.x.
struct TlsClientOptions {
  // The certificate authorities (PEM) the server's certificate must chain to; empty: the
  // system's store.
  std::string ca_file;
  // The name the server's certificate must carry; empty: the address called. A numeric
  // address is matched against the certificate's IP addresses, a name against its DNS names.
  std::string server_name;
  // A certificate (PEM, with its chain) and its key, for a server that asks for one.
  std::string certificate_file;
  std::string key_file;
  // Accepts any server certificate, unverified: only for a test against a server whose
  // certificate cannot be checked. The connection is encrypted but the peer unknown.
  bool insecure_skip_verify = false;
};

// How a listener's connections speak TLS (1.2 or later). A plain value type: its layout is
// these members in this order, and it stays so through 5.x.
struct TlsServerOptions {
  // The server's certificate (PEM, with its chain) and its key. Both are required.
  std::string certificate_file;
  std::string key_file;
  // When set, every client must present a certificate that chains to these authorities
  // (PEM); a client without one fails its handshake.
  std::string client_ca_file;
};

}  // namespace zorvanetic::platform
