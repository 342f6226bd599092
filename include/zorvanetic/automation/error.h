#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zorvanetic/export.h"

namespace zorvanetic {

// Every failure the library raises has a number and a description. The small
// numbers are the classic automation errors; 40001 to 40099 are the library's own.
enum class ErrorCode : int32_t {
  kInvalidProcedureCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kArrayFixedOrLocked = 10,
  kTypeMismatch = 13,
  kKeyAlreadyAssociated = 457,

  // Socket layer.
  kAddressInUse = 40001,
  kAddressNotAvailable = 40002,
  kInvalidPort = 40003,
  kWrongSocketState = 40004,
  kHostNotFound = 40005,
  kConnectionRefused = 40006,
  kConnectionReset = 40007,
  kNetworkUnreachable = 40008,
  kConnectionTimedOut = 40009,
  kTooManyOpenSockets = 40010,
  kSocketIndexInUse = 40011,
  kNoSuchSocketIndex = 40012,
  kInvalidSocketIndex = 40013,
  kPermissionDenied = 40014,
  kSocketFailure = 40015,
  // TLS: a handshake that failed, by its reason, and settings that cannot be used.
  kTlsHandshakeFailed = 40016,
  kTlsUnknownAuthority = 40017,
  kTlsNameMismatch = 40018,
  kTlsCertificateExpired = 40019,
  kTlsNoCertificate = 40020,
  kTlsNotTls = 40021,
  kTlsSettingsRefused = 40022,

  // Controls.
  kMessageTooLarge = 40050,

  // Component surface.
  kRegistryFailure = 40073,
};

// The fixed description of a code, e.g. "Type mismatch".
ZORVANETIC_API std::string_view DescribeError(ErrorCode code);

// The library's exception: an error number with its description (also its what()). Its layout
// is fixed: the standard runtime_error, which keeps the description, and the number.
class ZORVANETIC_API Error : public std::runtime_error {
 public:
  explicit Error(ErrorCode code);
  Error(ErrorCode code, std::string description);
  Error(int32_t number, std::string description);

  int32_t Number() const noexcept;
  std::string Description() const;

 private:
  int32_t number_;
};

// "Errore n." + number + ": " + description, the text of the library's error boxes.
ZORVANETIC_API std::string ErrorBoxText(int32_t number, std::string_view description);

}  // namespace zorvanetic
