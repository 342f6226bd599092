/*
 * Maps a std::error_code to the library's ErrorCode by category first and number second, since
 * equal numbers mean different things in different categories. SocketErrorCode settles TLS,
 * resolver and asio's own errors itself and passes only system and generic numbers to the errno
 * table. Anything unlisted ends as kSocketFailure.
 */
#include "platform/socket/socket_errors.h"

#include <asio/error.hpp>
#include <cerrno>

#include "platform/socket/tls_session.h"

namespace zorvanetic::platform {

namespace {

ErrorCode FromErrno(int value) {
  switch (value) {
    case EADDRINUSE:
      return ErrorCode::kAddressInUse;
    case EADDRNOTAVAIL:
      return ErrorCode::kAddressNotAvailable;
    case ECONNREFUSED:
      return ErrorCode::kConnectionRefused;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
      return ErrorCode::kConnectionReset;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return ErrorCode::kNetworkUnreachable;
    case ETIMEDOUT:
      return ErrorCode::kConnectionTimedOut;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return ErrorCode::kTooManyOpenSockets;
    case EACCES:
    case EPERM:
      return ErrorCode::kPermissionDenied;
    case EAFNOSUPPORT:
      return ErrorCode::kAddressNotAvailable;
    default:
      return ErrorCode::kSocketFailure;
  }
}

}  // namespace

ErrorCode SocketErrorCode(const std::error_code& error) {
  // Values in the TLS category are taken as ErrorCode numbers already, so the cast passes them on
  // without a table.
  if (error.category() == TlsCategory()) return static_cast<ErrorCode>(error.value());
  if (error.category() == asio::error::get_netdb_category() ||
      error.category() == asio::error::get_addrinfo_category()) {
    return ErrorCode::kHostNotFound;
  }
  if (error.category() == asio::error::get_misc_category()) {
    // After this mapping an end of file looks the same as ECONNRESET, so a caller that must tell
    // them apart asks IsEndOfFile on the original error.
    return error == asio::error::eof ? ErrorCode::kConnectionReset : ErrorCode::kSocketFailure;
  }
  if (error.category() == asio::system_category() || error.category() == std::generic_category()) {
    return FromErrno(error.value());
  }
  return ErrorCode::kSocketFailure;
}

Error SocketError(const std::error_code& error) { return Error(SocketErrorCode(error)); }

bool IsEndOfFile(const std::error_code& error) { return error == asio::error::eof; }

}  // namespace zorvanetic::platform
