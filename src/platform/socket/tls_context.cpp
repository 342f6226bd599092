#include "platform/socket/tls_context.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "platform/socket/tls_session.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic::platform {

namespace {

// Names the server's sessions apart from any other program's, so resumption and client
// certificates work together.
constexpr unsigned char kSessionContext[] = "zorvanetic";

// The reason OpenSSL left on its error queue, emptied.
std::string TakeReason() {
  std::string reason;
  while (unsigned long code = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    reason = text;  // the last is the nearest to the failing call
  }
  return reason.empty() ? std::string("unknown reason") : reason;
}

[[noreturn]] void Refuse(const std::string& what, const std::string& file) {
  std::string description =
      std::string(DescribeError(ErrorCode::kTlsSettingsRefused)) + ": " + what;
  if (!file.empty()) description += " " + file;
  description += " (" + TakeReason() + ")";
  throw Error(ErrorCode::kTlsSettingsRefused, std::move(description));
}

// A file OpenSSL could not open says so plainly, before OpenSSL's own words.
void RequireReadable(const std::string& file, const char* what) {
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    std::fclose(f);
    return;
  }
  ERR_clear_error();
  throw Error(ErrorCode::kTlsSettingsRefused,
              std::string(DescribeError(ErrorCode::kTlsSettingsRefused)) + ": cannot read the " +
                  what + " file " + file);
}

SSL_CTX* NewContext(const SSL_METHOD* method) {
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(method);
  if (context == nullptr) Refuse("OpenSSL could not make a context", "");
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // A peer that closes without TLS's close notice ends the connection as a close does: the
  // message protocol has its own end, and plain peers close the same way.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  // An idle connection (one waiting for its handshake, or for its answer) keeps no record
  // buffers.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                SSL_MODE_RELEASE_BUFFERS);
  return context;
}

void UseCertificate(SSL_CTX* context, const std::string& certificate, const std::string& key) {
  RequireReadable(certificate, "certificate");
  RequireReadable(key, "key");
  if (SSL_CTX_use_certificate_chain_file(context, certificate.c_str()) != 1) {
    Refuse("cannot use the certificate file", certificate);
  }
  if (SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH) {
      Refuse("the key does not match the certificate", key);
    }
    Refuse("cannot use the key file", key);
  }
  if (SSL_CTX_check_private_key(context) != 1) {
    Refuse("the key does not match the certificate", key);
  }
}

// A new session from the server (a TLS 1.3 ticket) is kept for the next connection.
int OnNewSession(SSL* ssl, SSL_SESSION* session) {
  auto* owner = static_cast<TlsSession*>(SSL_get_app_data(ssl));
  if (owner == nullptr || owner->ServerKey().empty() || SSL_SESSION_is_resumable(session) != 1) {
    return 0;
  }
  owner->Context().KeepSession(owner->ServerKey(), session);
  return 1;  // the reference is the context's now
}

}  // namespace

std::shared_ptr<TlsContext> TlsContext::ForClient(const TlsClientOptions& options) {
  if (options.certificate_file.empty() != options.key_file.empty()) {
    throw Error(ErrorCode::kTlsSettingsRefused,
                std::string(DescribeError(ErrorCode::kTlsSettingsRefused)) +
                    ": a client certificate needs both its certificate and its key file");
  }
  SSL_CTX* native = NewContext(TLS_client_method());
  std::shared_ptr<TlsContext> context(new TlsContext(native, false));
  context->client_ = options;
  if (!options.ca_file.empty()) {
    RequireReadable(options.ca_file, "certificate authority");
    if (SSL_CTX_load_verify_locations(native, options.ca_file.c_str(), nullptr) != 1) {
      Refuse("cannot use the certificate authority file", options.ca_file);
    }
  } else if (SSL_CTX_set_default_verify_paths(native) != 1) {
    Refuse("cannot use the system's certificate store", "");
  }
  if (!options.certificate_file.empty()) {
    UseCertificate(native, options.certificate_file, options.key_file);
  }
  SSL_CTX_set_verify(native, options.insecure_skip_verify ? SSL_VERIFY_NONE : SSL_VERIFY_PEER,
                     nullptr);
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(native, OnNewSession);
  return context;
}

std::shared_ptr<TlsContext> TlsContext::ForServer(const TlsServerOptions& options) {
  if (options.certificate_file.empty() || options.key_file.empty()) {
    throw Error(ErrorCode::kTlsSettingsRefused,
                std::string(DescribeError(ErrorCode::kTlsSettingsRefused)) +
                    ": a TLS server needs its certificate and its key file");
  }
  SSL_CTX* native = NewContext(TLS_server_method());
  std::shared_ptr<TlsContext> context(new TlsContext(native, true));
  UseCertificate(native, options.certificate_file, options.key_file);
  SSL_CTX_set_session_id_context(native, kSessionContext, sizeof kSessionContext - 1);
  // One ticket per handshake: a client keeps only the last one of each server.
  SSL_CTX_set_num_tickets(native, 1);
  if (!options.client_ca_file.empty()) {
    RequireReadable(options.client_ca_file, "client certificate authority");
    if (SSL_CTX_load_verify_locations(native, options.client_ca_file.c_str(), nullptr) != 1) {
      Refuse("cannot use the client certificate authority file", options.client_ca_file);
    }
    // The authorities' names go to the client, so it can choose its certificate.
    if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(options.client_ca_file.c_str())) {
      SSL_CTX_set_client_CA_list(native, names);
    }
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  ERR_clear_error();
  return context;
}

TlsContext::~TlsContext() {
  for (auto& [server, session] : sessions_) SSL_SESSION_free(session);
  SSL_CTX_free(context_);
}

SSL_SESSION* TlsContext::SessionFor(const std::string& server) const {
  auto found = sessions_.find(server);
  if (found == sessions_.end()) return nullptr;
  SSL_SESSION_up_ref(found->second);
  return found->second;
}

void TlsContext::KeepSession(const std::string& server, SSL_SESSION* session) {
  auto [place, inserted] = sessions_.try_emplace(server, session);
  if (!inserted) {
    SSL_SESSION_free(place->second);
    place->second = session;
  }
}

}  // namespace zorvanetic::platform
