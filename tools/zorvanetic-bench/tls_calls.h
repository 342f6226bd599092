#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "bench_options.h"

namespace zorvanetic::bench_tool {

// TLS for one loop's calls: the context (CA, client certificate, the name to verify) and
// the session the server gave last, which the next call resumes unless resumption is off.
// One per loop, used on its thread only.
class TlsCalls {
 public:
  // Nothing, with the reason in `error`, when a file cannot be used.
  static std::unique_ptr<TlsCalls> Make(const BenchOptions& options, std::string* error);
  ~TlsCalls();
  TlsCalls(const TlsCalls&) = delete;
  TlsCalls& operator=(const TlsCalls&) = delete;

  // A client session on the connecting socket `fd`, verifying the server; nullptr when
  // OpenSSL cannot make one (out of memory).
  SSL* Start(int fd);

 private:
  TlsCalls() = default;
  static int KeepSession(SSL* ssl, SSL_SESSION* session);

  SSL_CTX* context_ = nullptr;
  SSL_SESSION* session_ = nullptr;  // the latest resumable one, owned
  std::string name_;                // what the certificate must name
  bool name_is_address_ = false;
  bool resume_ = true;
};

// Why a TLS operation failed, in words: the certificate check's reason when that failed,
// else OpenSSL's own; empties OpenSSL's error queue.
std::string TlsFailure(SSL* ssl);

}  // namespace zorvanetic::bench_tool
