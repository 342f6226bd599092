#pragma once

#include <string>

#include "zorvanetic/export.h"

namespace zorvanetic::platform {

// Where host names are looked up when they are neither numeric addresses nor found
// in the hosts file ("localhost" never needs a server). By default the system's
// name servers (/etc/resolv.conf). `servers` is a comma-separated list such as
// "127.0.0.1:5353,[::1]:53" (port 53 when omitted); lookups that begin afterwards
// ask those instead. Empty restores the system's. Text that is no such list throws
// 5 and changes nothing. One setting for the whole process; any thread may set it.
ZORVANETIC_API void SetNameServers(const std::string& servers);
ZORVANETIC_API std::string NameServers();

}  // namespace zorvanetic::platform
