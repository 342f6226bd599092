#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>
#include <string_view>

namespace zorvanetic::testing {

// A TLS client of the tests' own whose records pass through memory, so that the test
// decides how its bytes go out: at once, a byte at a time, cut short or changed. It
// verifies the server's certificate against `ca` for 127.0.0.1.
class MemoryTlsClient {
 public:
  explicit MemoryTlsClient(const std::string& ca) {
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_load_verify_locations(context_, ca.c_str(), nullptr);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(context_);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, in_, out_);  // the session owns both
    SSL_set_connect_state(ssl_);
  }
  ~MemoryTlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ERR_clear_error();
  }
  MemoryTlsClient(const MemoryTlsClient&) = delete;
  MemoryTlsClient& operator=(const MemoryTlsClient&) = delete;

  // Resumes `session` (from Session() of an earlier client of the same CA) if the server
  // lets it; call before the first Handshake.
  void Resume(SSL_SESSION* session) { SSL_set_session(ssl_, session); }
  // The session to resume later, with a reference the caller frees (SSL_SESSION_free);
  // null before the server has sent one.
  SSL_SESSION* Session() const { return SSL_get1_session(ssl_); }
  bool Reused() const { return SSL_session_reused(ssl_) == 1; }

  // One handshake step over what has come; true once it is complete.
  bool Handshake() {
    const bool done = SSL_do_handshake(ssl_) == 1;
    ERR_clear_error();
    return done;
  }
  // The bytes the session has for the server.
  std::string Outgoing() {
    std::string bytes;
    char buffer[4096];
    int n;
    while ((n = BIO_read(out_, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    return bytes;
  }
  void Incoming(std::string_view bytes) {
    if (!bytes.empty()) BIO_write(in_, bytes.data(), static_cast<int>(bytes.size()));
  }
  // `text` as one record (nothing for an empty text).
  std::string Encrypt(std::string_view text) {
    if (!text.empty()) SSL_write(ssl_, text.data(), static_cast<int>(text.size()));
    ERR_clear_error();
    return Outgoing();
  }
  // What has come, decrypted (session tickets taken in on the way).
  std::string Decrypt() {
    std::string text;
    char buffer[4096];
    int n;
    while ((n = SSL_read(ssl_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    ERR_clear_error();
    return text;
  }
  // The close notice.
  std::string Close() {
    SSL_shutdown(ssl_);
    ERR_clear_error();
    return Outgoing();
  }

 private:
  SSL_CTX* context_;
  SSL* ssl_;
  BIO* in_;
  BIO* out_;
};

}  // namespace zorvanetic::testing
