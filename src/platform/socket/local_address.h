#pragma once

#include <asio/ip/address.hpp>
#include <string>

namespace zorvanetic::platform {

// Dotted IPv4 for IPv4 and IPv4-mapped IPv6 addresses, standard IPv6 text otherwise.
std::string PlainAddress(const asio::ip::address& address);

// This machine's address for a socket that is not connected: the first IPv4
// address of an interface that is up and not loopback, else 127.0.0.1.
std::string MachineAddress();

// This machine's host name, as the system told it when first asked.
const std::string& MachineHostName();

}  // namespace zorvanetic::platform
