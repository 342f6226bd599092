/*
 * Turns comma-separated text of addresses and prefixes into entries and tests a connecting peer
 * against them. Parse is all or nothing: one bad item fails the whole text, so a caller never gets
 * a partial list. Entries and peers both pass through Plain where they are IPv4-mapped, so they
 * are compared in the same form. Allows stops at the first entry of the peer's family whose
 * leading bits agree.
 */
#include "server/client_address_list.h"

#include <charconv>
#include <system_error>

namespace zorvanetic {

namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal prefix length of 1 to 3 digits, at most `most`.
std::optional<uint32_t> PrefixLength(std::string_view text, uint32_t most) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end check is what refuses "24x".
  if (error != std::errc() || end != text.data() + text.size() || value > most) return std::nullopt;
  return value;
}

}  // namespace

asio::ip::address ClientAddressList::Plain(const asio::ip::address& peer) {
  if (peer.is_v6() && peer.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6());
  }
  return peer;
}

std::optional<ClientAddressList> ClientAddressList::Parse(std::string_view text) {
  ClientAddressList list;
  // Blank text gives the list that lets everyone in, whereas a lone or trailing comma leaves an
  // empty item and fails below.
  if (Trim(text).empty()) return list;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    const size_t slash = item.find('/');
    const std::string_view address_text = item.substr(0, slash);
    // Digits, hex digits, dots and colons only: no zone index, no blanks inside.
    if (address_text.empty() ||
        address_text.find_first_not_of("0123456789abcdefABCDEF.:") != std::string_view::npos) {
      return std::nullopt;
    }
    std::error_code error;
    asio::ip::address address = asio::ip::make_address(std::string(address_text), error);
    if (error) return std::nullopt;
    Entry entry;
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
      // An IPv4 peer is matched as IPv4, so a mapped entry is kept as the IPv4 one it names.
      std::optional<uint32_t> bits = 128;
      if (slash != std::string_view::npos) bits = PrefixLength(item.substr(slash + 1), 128);
      if (!bits || *bits < 96) return std::nullopt;
      address = Plain(address);
      entry.prefix = *bits - 96;
    } else {
      const uint32_t most = address.is_v4() ? 32 : 128;
      std::optional<uint32_t> bits = most;
      if (slash != std::string_view::npos) bits = PrefixLength(item.substr(slash + 1), most);
      if (!bits) return std::nullopt;
      entry.prefix = *bits;
    }
    entry.v4 = address.is_v4();
    if (entry.v4) {
      const auto bytes = address.to_v4().to_bytes();
      std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
    } else {
      entry.bytes = address.to_v6().to_bytes();
    }
    list.entries_.push_back(entry);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return list;
}

bool ClientAddressList::Matches(const Entry& entry, const std::array<uint8_t, 16>& bytes) {
  const uint32_t whole = entry.prefix / 8;
  for (uint32_t i = 0; i < whole; ++i) {
    if (entry.bytes[i] != bytes[i]) return false;
  }
  const uint32_t rest = entry.prefix % 8;
  // This return also keeps /128 inside the array: whole is then 16, one past the last index.
  if (rest == 0) return true;
  const auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (entry.bytes[whole] & mask) == (bytes[whole] & mask);
}

bool ClientAddressList::Allows(const asio::ip::address& peer) const {
  if (entries_.empty()) return true;
  const asio::ip::address plain = Plain(peer);
  std::array<uint8_t, 16> bytes{};
  if (plain.is_v4()) {
    const auto v4 = plain.to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), bytes.begin());
  } else {
    bytes = plain.to_v6().to_bytes();
  }
  for (const Entry& entry : entries_) {
    // The family is compared first, since the four IPv4 bytes could otherwise match the start of
    // an IPv6 entry; a /0 entry admits its whole family.
    if (entry.v4 == plain.is_v4() && Matches(entry, bytes)) return true;
  }
  return false;
}

}  // namespace zorvanetic
