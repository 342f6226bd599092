#pragma once

#include <cstdint>
#include <string>

namespace zorvanetic::surface {

// The status every interface member returns. Zero and positive values succeed;
// negative values are failures.
enum class Status : int32_t {
  kOk = 0,
  kFalse = 1,               // succeeded, answer "no" (fewer items, cannot unload now)
  kFailed = -1,             // the member failed: see the error information
  kMemberNotFound = -2,     // no member with that dispatch id, kind or name
  kBadArgumentCount = -3,   // too few or too many arguments
  kTypeMismatch = -4,       // an argument could not be converted to its declared type
  kNoInterface = -5,        // QueryInterface: the object does not implement it
  kClassNotAvailable = -6,  // no class object for that class id
  kInvalidArgument = -7,    // a null pointer or a value outside what the member takes
  kUnexpected = -8,         // an internal failure that is not an Error
  kRegistryFailure = -9,    // the registry file could not be read or written
};

constexpr bool Succeeded(Status s) { return static_cast<int32_t>(s) >= 0; }
constexpr bool Failed(Status s) { return static_cast<int32_t>(s) < 0; }

// Error information handed back with a failed status.
struct ErrorInfo {
  int32_t number = 0;
  std::string description;
  std::string source;  // "Zorvanetic.<class>"
};

}  // namespace zorvanetic::surface
