#pragma once

#include <system_error>

#include "zorvanetic/automation/error.h"

namespace zorvanetic::platform {

// The library's socket error for a system or resolver failure. The description is
// the library's own text for the number, never the system's message.
Error SocketError(const std::error_code& error);
ErrorCode SocketErrorCode(const std::error_code& error);

// True for the peer's orderly close of its side.
bool IsEndOfFile(const std::error_code& error);

}  // namespace zorvanetic::platform
