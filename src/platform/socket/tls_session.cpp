/*
 * Runs TLS over a non-blocking descriptor by giving OpenSSL a custom BIO whose callbacks use send
 * and recv directly. Start builds the SSL object and, for a client, sets the name to verify and
 * offers an earlier session; Handshake must then finish before data flows through Read and Write.
 * These three pass a call that did not succeed to Outcome, which turns it into a wait, a close or
 * an error code. OpenSSL's error queue and errno are shared by the whole thread, so both are
 * cleared before each of those calls.
 */
#include "platform/socket/tls_session.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/error.hpp>
#include <asio/ip/address.hpp>
#include <cerrno>
#include <climits>

#include "zorvanetic/automation/error.h"

namespace zorvanetic::platform {

namespace {

class TlsErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zorvanetic.tls"; }
  std::string message(int value) const override {
    return std::string(DescribeError(static_cast<ErrorCode>(value)));
  }
};

std::error_code TlsError(ErrorCode code) {
  return std::error_code(static_cast<int>(code), TlsCategory());
}

// The descriptor's bytes pass through send and recv: MSG_NOSIGNAL, so writing to a
// peer that has gone fails instead of raising SIGPIPE, and MSG_DONTWAIT.
int DescriptorOf(BIO* bio) {
  return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

// Interrupted sends are repeated here, while a full socket sets the retry flag. That flag is what
// makes SSL_get_error report a wait rather than a failure.
int SocketWrite(BIO* bio, const char* bytes, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t sent;
  do {
    sent = ::send(DescriptorOf(bio), bytes, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int SocketRead(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t got;
  do {
    got = ::recv(DescriptorOf(bio), buffer, static_cast<size_t>(size), MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
  // Zero bytes from a non-empty request means the peer closed; SocketControl reads this flag when
  // OpenSSL asks about the end.
  if (got == 0 && size > 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return static_cast<int>(got);
}

// OpenSSL asks BIO_CTRL_EOF after a read of nothing: only a peer's close that it is told
// of counts as one (a close without TLS's close notice included, as the context allows);
// otherwise the close would be a failure without a reason.
long SocketControl(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
  if (command == BIO_CTRL_EOF) return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
  // OpenSSL flushes after writing handshake messages and treats anything but success as an error.
  // Nothing is buffered here, so there is nothing to do.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketCreate(BIO* bio) {
  // OpenSSL refuses to read from or write to a BIO that is not marked initialised.
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* SocketMethod() {
  // Built once, on first use, and shared by every session; it is not freed. No destroy callback is
  // set, so freeing a BIO leaves the descriptor open.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zorvanetic socket");
    BIO_meth_set_write(made, SocketWrite);
    BIO_meth_set_read(made, SocketRead);
    BIO_meth_set_ctrl(made, SocketControl);
    BIO_meth_set_create(made, SocketCreate);
    return made;
  }();
  return method;
}

bool IsUnknownAuthority(long verify) {
  switch (verify) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return true;
    default:
      return false;
  }
}

// What this end found wrong with the peer's certificate, or what the peer's alert or the
// first bytes say. Read before the error queue is emptied.
ErrorCode Reason(SSL* ssl, unsigned long queued) {
  // The verify result comes first because it is more precise: the queue would only say that
  // verification failed, not whether an expiry, a name or the issuer was the cause.
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    if (IsUnknownAuthority(verify)) return ErrorCode::kTlsUnknownAuthority;
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH) {
      return ErrorCode::kTlsNameMismatch;
    }
    if (verify == X509_V_ERR_CERT_HAS_EXPIRED) return ErrorCode::kTlsCertificateExpired;
    return ErrorCode::kTlsHandshakeFailed;
  }
  // An empty queue gives 0, which is not an SSL library error, so it ends here as the general
  // failure.
  if (ERR_GET_LIB(queued) != ERR_LIB_SSL) return ErrorCode::kTlsHandshakeFailed;
  switch (ERR_GET_REASON(queued)) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_HTTPS_PROXY_REQUEST:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
    case SSL_R_UNKNOWN_PROTOCOL:
      return ErrorCode::kTlsNotTls;
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
    case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
      return ErrorCode::kTlsNoCertificate;
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
      return ErrorCode::kTlsUnknownAuthority;
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
      return ErrorCode::kTlsCertificateExpired;
    default:
      return ErrorCode::kTlsHandshakeFailed;
  }
}

}  // namespace

const std::error_category& TlsCategory() {
  static const TlsErrorCategory category;
  return category;
}

std::unique_ptr<TlsSession> TlsSession::Start(std::shared_ptr<TlsContext> context, int descriptor,
                                              const std::string& host, int32_t port,
                                              std::error_code& error) {
  ERR_clear_error();
  SSL* ssl = SSL_new(context->Native());
  BIO* bio = ssl != nullptr ? BIO_new(SocketMethod()) : nullptr;
  if (bio == nullptr) {
    // SSL_free accepts null, so this covers both a failed SSL_new and a failed BIO_new.
    SSL_free(ssl);
    error = TlsError(ErrorCode::kTlsHandshakeFailed);
    return nullptr;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(descriptor)));
  // The SSL object now owns the BIO, for reading and writing alike; no separate free is needed.
  SSL_set_bio(ssl, bio, bio);
  // Read before the move below empties `context`; later code goes through the session's own
  // pointer.
  const bool server = context->IsServer();
  std::unique_ptr<TlsSession> session(new TlsSession(std::move(context), ssl));
  // Lets OpenSSL callbacks find their session from the SSL object. The pointer stays valid because
  // the session lives on the heap and cannot be copied.
  SSL_set_app_data(ssl, session.get());
  if (server) {
    SSL_set_accept_state(ssl);
    return session;
  }
  SSL_set_connect_state(ssl);
  const TlsClientOptions& options = session->context_->ClientOptions();
  const std::string& name = options.server_name.empty() ? host : options.server_name;
  asio::error_code not_numeric;
  asio::ip::make_address(name, not_numeric);
  bool named = true;
  if (!options.insecure_skip_verify) {
    // A name that parses as an IP address is matched against the certificate's address entries,
    // any other against its host names.
    if (!not_numeric) {
      named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1;
    } else {
      named = SSL_set1_host(ssl, name.c_str()) == 1;
    }
  }
  // The name travels for a server that serves several; an address never does.
  if (not_numeric && !name.empty()) SSL_set_tlsext_host_name(ssl, name.c_str());
  if (!named) {
    error = TlsError(ErrorCode::kTlsNameMismatch);
    return nullptr;
  }
  // The verified name is part of the key, so a session made under one name is not offered under
  // another. Host "a", port 443 and name "b" give "a", "443" and "b" separated by newlines.
  session->server_key_ = host + '\n' + std::to_string(port) + '\n' + name;
  if (SSL_SESSION* earlier = session->context_->SessionFor(session->server_key_)) {
    SSL_set_session(ssl, earlier);
    // SSL_set_session took its own reference, so the one SessionFor handed over is released.
    SSL_SESSION_free(earlier);
  }
  return session;
}

TlsSession::~TlsSession() { SSL_free(ssl_); }

// Must directly follow the failed call on the same thread, since SSL_get_error also looks at the
// error queue. On the two waits `error` is left untouched.
TlsIo TlsSession::Outcome(int result, std::error_code& error) {
  const int kind = SSL_get_error(ssl_, result);
  switch (kind) {
    case SSL_ERROR_WANT_READ:
      return TlsIo::kWantRead;
    case SSL_ERROR_WANT_WRITE:
      return TlsIo::kWantWrite;
    case SSL_ERROR_ZERO_RETURN:
      ERR_clear_error();
      if (handshake_done_) return TlsIo::kClosed;
      error = TlsError(ErrorCode::kTlsHandshakeFailed);  // the peer left in the middle
      return TlsIo::kFailed;
    case SSL_ERROR_SYSCALL:
      // errno is trusted only when OpenSSL queued nothing; the callers set it to 0 first, so a
      // nonzero value comes from this call.
      if (ERR_peek_error() == 0 && errno != 0) {
        error = std::error_code(errno, asio::error::get_system_category());
        return TlsIo::kFailed;
      }
      [[fallthrough]];
    default:
      error = TlsError(Reason(ssl_, ERR_peek_last_error()));
      ERR_clear_error();
      return TlsIo::kFailed;
  }
}

TlsIo TlsSession::Handshake(std::error_code& error) {
  ERR_clear_error();
  errno = 0;
  const int result = SSL_do_handshake(ssl_);
  if (result == 1) {
    handshake_done_ = true;
    return TlsIo::kDone;
  }
  return Outcome(result, error);
}

// Bytes may come with any outcome but an end: a wait can be returned with `got` above 0, and the
// caller must use them first.
TlsIo TlsSession::Read(char* buffer, size_t size, size_t& got, std::error_code& error) {
  got = 0;
  if (ended_ != TlsIo::kDone) {
    error = end_error_;
    return ended_;
  }
  while (got < size) {
    ERR_clear_error();
    errno = 0;
    // SSL_read takes an int, so a larger request is capped at INT_MAX per round and the loop asks
    // again for the rest.
    const int want = static_cast<int>(std::min<size_t>(size - got, INT_MAX));
    const int result = SSL_read(ssl_, buffer + got, want);
    if (result > 0) {
      got += static_cast<size_t>(result);
      continue;
    }
    std::error_code failure;
    const TlsIo outcome = Outcome(result, failure);
    if (outcome == TlsIo::kWantRead || outcome == TlsIo::kWantWrite) return outcome;
    if (got == 0) {
      error = failure;
      ended_ = outcome;
      end_error_ = failure;
      return outcome;
    }
    // With 100 bytes read before a close notice, this call returns kFull with `got` 100, and the
    // next returns kClosed with `got` 0.
    ended_ = outcome;  // told by the next Read, after these bytes
    end_error_ = failure;
    return TlsIo::kFull;
  }
  return TlsIo::kFull;
}

TlsIo TlsSession::Write(const char* bytes, size_t size, size_t& written, std::error_code& error) {
  written = 0;
  while (written < size) {
    ERR_clear_error();
    errno = 0;
    const int want = static_cast<int>(std::min<size_t>(size - written, INT_MAX));
    const int result = SSL_write(ssl_, bytes + written, want);
    if (result > 0) {
      written += static_cast<size_t>(result);
      continue;
    }
    // On a wait, `written` tells how much went, so the caller continues from that offset.
    TlsIo outcome = Outcome(result, error);
    if (outcome == TlsIo::kClosed) {
      error = asio::error::connection_reset;
      outcome = TlsIo::kFailed;
    }
    if (outcome == TlsIo::kFailed && error.category() != TlsCategory()) {
      // A peer that refused this end's certificate sends its alert and closes: the write
      // after it fails, and the alert, still unread, says why.
      char probe;
      ERR_clear_error();
      const int read = SSL_read(ssl_, &probe, 1);
      std::error_code alert;
      // The probe's result replaces the socket error only when it yields a TLS reason; a plain
      // socket failure or a wait keeps the original.
      if (read <= 0 && Outcome(read, alert) == TlsIo::kFailed &&
          alert.category() == TlsCategory()) {
        error = alert;
      }
    }
    return outcome;
  }
  return TlsIo::kDone;
}

void TlsSession::Shutdown() {
  // OpenSSL forbids SSL_shutdown after a fatal error. A peer's orderly close (kClosed) still gets
  // this end's notice in reply.
  if (!handshake_done_ || ended_ == TlsIo::kFailed) return;
  ERR_clear_error();
  // Called once, without waiting for the peer's own notice.
  SSL_shutdown(ssl_);
  ERR_clear_error();
}

bool TlsSession::Reused() const { return SSL_session_reused(ssl_) == 1; }

std::string TlsSession::PeerSubject() const {
  // A borrowed pointer: the SSL object keeps ownership, so it is not freed here.
  X509* certificate = SSL_get0_peer_certificate(ssl_);
  if (certificate == nullptr) return {};
  BIO* text = BIO_new(BIO_s_mem());
  if (text == nullptr) return {};
  X509_NAME_print_ex(text, X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  const long length = BIO_get_mem_data(text, &data);
  // The memory BIO's data is not null-terminated and goes away with the BIO, so it is copied by
  // length before the free.
  std::string subject(data, static_cast<size_t>(length > 0 ? length : 0));
  BIO_free(text);
  return subject;
}

}  // namespace zorvanetic::platform
