#pragma once

#include <array>
#include <asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvanetic {

// The addresses a server lets connect: IPv4 and IPv6 addresses and prefixes ("a.b.c.d",
// "a.b.c.d/n", "x::y", "x::y/n"), comma-separated, blanks around entries allowed. An
// IPv4 peer seen as an IPv4-mapped IPv6 address (a dual-stack listener) is matched
// against the IPv4 entries. An empty list lets everyone in.
class ClientAddressList {
 public:
  ClientAddressList() = default;

  // Nothing when `text` is not such a list (an empty entry, a bad address, a prefix
  // length out of range, a zone index).
  static std::optional<ClientAddressList> Parse(std::string_view text);

  bool Allows(const asio::ip::address& peer) const;
  bool Empty() const { return entries_.empty(); }

  // The peer as the list and the per-address counts see it: IPv4-mapped addresses as IPv4.
  static asio::ip::address Plain(const asio::ip::address& peer);

 private:
  struct Entry {
    bool v4 = false;
    std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4
    uint32_t prefix = 0;              // bits that must match
  };
  static bool Matches(const Entry& entry, const std::array<uint8_t, 16>& bytes);

  std::vector<Entry> entries_;
};

}  // namespace zorvanetic
