#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "zorvanetic/platform/socket/tls_options.h"

namespace zorvanetic::platform {

// One OpenSSL context per set of TLS options: the certificates and keys read once, the
// peer verification and, for a client, the sessions kept per server so the next
// connection to it resumes (TLS 1.3 tickets). Used on the loop's thread of its socket.
class TlsContext {
 public:
  // Read the files now; settings that cannot be used throw kTlsSettingsRefused with a
  // description naming the file and the reason.
  static std::shared_ptr<TlsContext> ForClient(const TlsClientOptions& options);
  static std::shared_ptr<TlsContext> ForServer(const TlsServerOptions& options);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  SSL_CTX* Native() const { return context_; }
  bool IsServer() const { return server_; }
  const TlsClientOptions& ClientOptions() const { return client_; }

  // The session last kept for `server` (address, port and name), with a reference for
  // the caller; null when none.
  SSL_SESSION* SessionFor(const std::string& server) const;
  // Keeps `session` (whose reference it takes) for `server`, in place of an older one.
  void KeepSession(const std::string& server, SSL_SESSION* session);

 private:
  TlsContext(SSL_CTX* context, bool server) : context_(context), server_(server) {}

  SSL_CTX* context_;
  bool server_;
  TlsClientOptions client_;
  std::unordered_map<std::string, SSL_SESSION*> sessions_;
};

}  // namespace zorvanetic::platform
