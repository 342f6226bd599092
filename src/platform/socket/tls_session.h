#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "platform/socket/tls_context.h"

namespace zorvanetic::platform {

// The outcome of one step of a TLS connection.
enum class TlsIo {
  kDone,       // the step is complete (the handshake finished, everything was written)
  kWantRead,   // nothing more until the socket is readable
  kWantWrite,  // nothing more until the socket has room
  kFull,       // a read filled the buffer: more may be there
  kClosed,     // the peer ended the connection
  kFailed,     // the connection failed: the error says why
};

// The error category of TLS failures; its values are the library's error numbers.
const std::error_category& TlsCategory();

// One TLS connection over a non-blocking socket descriptor, driven by the socket's own
// readiness: every step does what it can at once and says what it waits for. The
// descriptor's bytes go through send and recv (never a signal on a closed peer).
class TlsSession {
 public:
  // A client session for `host`:`port` (the server name to verify comes from the
  // options, else `host`) or a server session. Null with `error` set when OpenSSL
  // cannot make one.
  static std::unique_ptr<TlsSession> Start(std::shared_ptr<TlsContext> context, int descriptor,
                                           const std::string& host, int32_t port,
                                           std::error_code& error);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  TlsIo Handshake(std::error_code& error);
  // Decrypts into `buffer` until it is full or nothing more is there; `got` is what came.
  // After bytes, an end or failure met on the way is kept and told by the next Read.
  TlsIo Read(char* buffer, size_t size, size_t& got, std::error_code& error);
  // Writes `bytes` until all went (kDone) or the socket is full; `written` is what went.
  TlsIo Write(const char* bytes, size_t size, size_t& written, std::error_code& error);
  // Sends the close notice if it can at once; the connection is dropped afterwards anyway.
  void Shutdown();

  bool Reused() const;
  // The subject of the peer's certificate (RFC 2253), empty without one.
  std::string PeerSubject() const;

  // Used by the context's new-session callback.
  TlsContext& Context() const { return *context_; }
  const std::string& ServerKey() const { return server_key_; }

 private:
  TlsSession(std::shared_ptr<TlsContext> context, SSL* ssl)
      : context_(std::move(context)), ssl_(ssl) {}
  // What an OpenSSL call's result means; fills `error` on failure.
  TlsIo Outcome(int result, std::error_code& error);

  std::shared_ptr<TlsContext> context_;
  SSL* ssl_;
  std::string server_key_;
  bool handshake_done_ = false;
  TlsIo ended_ = TlsIo::kDone;  // kClosed or kFailed once met, kDone before
  std::error_code end_error_;
};

}  // namespace zorvanetic::platform
