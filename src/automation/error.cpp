/*
 * Maps error codes to fixed descriptions and carries number and text together in an exception. The
 * constructors form a chain: a code alone looks up its description, a code with a text is reduced
 * to its number, and the last one stores the number and hands the text to std::runtime_error.
 * Handlers for std::exception therefore see the same text as Description.
 */
#include "zorvanetic/automation/error.h"

namespace zorvanetic {

// The views point at string literals, so they stay valid for the whole run. The switch has no
// default, which lets compilers warn when an enumerator is added without a text.
std::string_view DescribeError(ErrorCode code) {
  switch (code) {
    case ErrorCode::kInvalidProcedureCall:
      return "Invalid procedure call or argument";
    case ErrorCode::kOverflow:
      return "Overflow";
    case ErrorCode::kOutOfMemory:
      return "Out of memory";
    case ErrorCode::kSubscriptOutOfRange:
      return "Subscript out of range";
    case ErrorCode::kArrayFixedOrLocked:
      return "This array is fixed or temporarily locked";
    case ErrorCode::kTypeMismatch:
      return "Type mismatch";
    case ErrorCode::kKeyAlreadyAssociated:
      return "This key is already associated with an element of this collection";
    case ErrorCode::kAddressInUse:
      return "Address in use";
    case ErrorCode::kAddressNotAvailable:
      return "Address not available from the local machine";
    case ErrorCode::kInvalidPort:
      return "Invalid port number";
    case ErrorCode::kWrongSocketState:
      return "Wrong protocol or connection state for the requested transaction or request";
    case ErrorCode::kHostNotFound:
      return "Host not found";
    case ErrorCode::kConnectionRefused:
      return "Connection refused";
    case ErrorCode::kConnectionReset:
      return "Connection reset by the remote side";
    case ErrorCode::kNetworkUnreachable:
      return "Network unreachable";
    case ErrorCode::kConnectionTimedOut:
      return "Connection timed out";
    case ErrorCode::kTooManyOpenSockets:
      return "Too many open sockets";
    case ErrorCode::kSocketIndexInUse:
      return "Socket array index already in use";
    case ErrorCode::kNoSuchSocketIndex:
      return "No socket with this array index";
    case ErrorCode::kInvalidSocketIndex:
      return "Socket array index out of range";
    case ErrorCode::kPermissionDenied:
      return "Permission denied";
    case ErrorCode::kSocketFailure:
      return "Socket operation failed";
    case ErrorCode::kTlsHandshakeFailed:
      return "TLS handshake failed";
    case ErrorCode::kTlsUnknownAuthority:
      return "TLS handshake failed: certificate from an unknown certificate authority";
    case ErrorCode::kTlsNameMismatch:
      return "TLS handshake failed: certificate name mismatch";
    case ErrorCode::kTlsCertificateExpired:
      return "TLS handshake failed: certificate expired";
    case ErrorCode::kTlsNoCertificate:
      return "TLS handshake failed: no certificate (the server requires one)";
    case ErrorCode::kTlsNotTls:
      return "TLS handshake failed: the peer does not speak TLS";
    case ErrorCode::kTlsSettingsRefused:
      return "TLS settings refused";
    case ErrorCode::kMessageTooLarge:
      return "Message exceeds the size limit";
    case ErrorCode::kRegistryFailure:
      return "Registry could not be read or written";
  }
  // Reached by a value that has no case above, for example a number cast to ErrorCode.
  return "Application-defined or object-defined error";
}

// The view is copied into a string here, since the next constructor takes ownership of its text.
Error::Error(ErrorCode code) : Error(code, std::string(DescribeError(code))) {}

Error::Error(ErrorCode code, std::string description)
    : Error(static_cast<int32_t>(code), std::move(description)) {}

// Takes a bare number, so errors without an ErrorCode can be raised too; no description is looked
// up for them.
Error::Error(int32_t number, std::string description)
    : std::runtime_error(description), number_(number) {}

int32_t Error::Number() const noexcept { return number_; }
// The text is read back through what(), a C string, so a description with an embedded NUL ends
// there.
std::string Error::Description() const { return what(); }

// The number 13 with "Type mismatch" gives "Errore n.13: Type mismatch".
std::string ErrorBoxText(int32_t number, std::string_view description) {
  std::string text = "Errore n." + std::to_string(number) + ": ";
  text.append(description);
  return text;
}

}  // namespace zorvanetic
