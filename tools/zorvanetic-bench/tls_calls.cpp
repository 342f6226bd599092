#include "tls_calls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace zorvanetic::bench_tool {

namespace {

bool IsAddress(const std::string& text) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

std::string OpensslError(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  char text[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

}  // namespace

std::unique_ptr<TlsCalls> TlsCalls::Make(const BenchOptions& options, std::string* error) {
  std::unique_ptr<TlsCalls> tls(new TlsCalls());
  tls->context_ = SSL_CTX_new(TLS_client_method());
  if (tls->context_ == nullptr) {
    *error = OpensslError("TLS context");
    return nullptr;
  }
  SSL_CTX* context = tls->context_;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // A server that closes without close_notify after the answer ends the call as a close.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  const bool loaded = options.tls_ca.empty() ? SSL_CTX_set_default_verify_paths(context) == 1
                                             : SSL_CTX_load_verify_locations(
                                                   context, options.tls_ca.c_str(), nullptr) == 1;
  if (!loaded) {
    *error = OpensslError("--tls-ca " + options.tls_ca);
    return nullptr;
  }
  if (!options.tls_cert.empty()) {
    if (SSL_CTX_use_certificate_chain_file(context, options.tls_cert.c_str()) != 1) {
      *error = OpensslError("--tls-cert " + options.tls_cert);
      return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(context, options.tls_key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
      *error = OpensslError("--tls-key " + options.tls_key);
      return nullptr;
    }
  }
  tls->resume_ = options.tls_resume;
  if (tls->resume_) {
    // Sessions are kept here, one per server (this loop has one), not in OpenSSL's cache.
    SSL_CTX_set_session_cache_mode(context,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, &TlsCalls::KeepSession);
    SSL_CTX_set_app_data(context, tls.get());
  } else {
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
  }
  tls->name_ = options.tls_server_name.empty() ? options.server : options.tls_server_name;
  tls->name_is_address_ = IsAddress(tls->name_);
  return tls;
}

TlsCalls::~TlsCalls() {
  if (session_ != nullptr) SSL_SESSION_free(session_);
  if (context_ != nullptr) SSL_CTX_free(context_);
}

int TlsCalls::KeepSession(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<TlsCalls*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (self == nullptr || SSL_SESSION_is_resumable(session) != 1) return 0;
  if (self->session_ != nullptr) SSL_SESSION_free(self->session_);
  self->session_ = session;
  return 1;  // the reference is ours now
}

SSL* TlsCalls::Start(int fd) {
  SSL* ssl = SSL_new(context_);
  if (ssl == nullptr) return nullptr;
  bool named = false;
  if (name_is_address_) {
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name_.c_str()) == 1;
  } else {
    named = SSL_set_tlsext_host_name(ssl, name_.c_str()) == 1 && SSL_set1_host(ssl, name_.c_str());
  }
  if (!named || SSL_set_fd(ssl, fd) != 1 ||
      (resume_ && session_ != nullptr && SSL_set_session(ssl, session_) != 1)) {
    SSL_free(ssl);
    return nullptr;
  }
  SSL_set_connect_state(ssl);
  return ssl;
}

std::string TlsFailure(SSL* ssl) {
  const long verified = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
  if (verified != X509_V_OK) {
    ERR_clear_error();
    return std::string("TLS: the server's certificate: ") + X509_verify_cert_error_string(verified);
  }
  return OpensslError("TLS");
}

}  // namespace zorvanetic::bench_tool
