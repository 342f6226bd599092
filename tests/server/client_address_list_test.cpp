// Verify that the allow-list reads IPv4 and IPv6 addresses and prefixes, matches peers by them
// (IPv4-mapped peers as IPv4) and refuses malformed lists.
#include "server/client_address_list.h"

#include <gtest/gtest.h>

#include <asio/ip/address.hpp>
#include <ostream>
#include <string>

namespace zorvanetic {
namespace {

struct MatchCase {
  const char* name;
  const char* list;
  const char* peer;
  bool allowed;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class ClientAddressListMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ClientAddressListMatchTest, AllowsExactlyTheListedPeers) {
  const MatchCase& c = GetParam();
  std::optional<ClientAddressList> list = ClientAddressList::Parse(c.list);
  ASSERT_TRUE(list.has_value()) << c.list;
  EXPECT_EQ(list->Allows(asio::ip::make_address(c.peer)), c.allowed) << c.list << " / " << c.peer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientAddressListMatchTest,
    ::testing::Values(
        MatchCase{"EmptyListAllowsIPv4", "", "203.0.113.9", true},
        MatchCase{"BlankListAllowsIPv6", "  \t ", "2001:db8::1", true},
        MatchCase{"ExactIPv4", "127.0.0.1", "127.0.0.1", true},
        MatchCase{"ExactIPv4Other", "127.0.0.1", "127.0.0.2", false},
        MatchCase{"Slash8Inside", "127.0.0.0/8", "127.255.1.2", true},
        MatchCase{"Slash8Outside", "127.0.0.0/8", "128.0.0.1", false},
        MatchCase{"Slash24WithBlanks", " 10.0.0.1 , 192.0.2.0/24 ", "192.0.2.200", true},
        MatchCase{"Slash24Outside", "192.0.2.0/24", "192.0.3.1", false},
        MatchCase{"OddPrefixInside", "192.0.2.0/23", "192.0.3.255", true},
        MatchCase{"OddPrefixOutside", "192.0.2.0/23", "192.0.4.0", false},
        MatchCase{"HostBitsIgnored", "192.0.2.77/24", "192.0.2.1", true},
        MatchCase{"V4Slash0AllowsAnyIPv4", "0.0.0.0/0", "198.51.100.7", true},
        MatchCase{"V4Slash0RefusesIPv6", "0.0.0.0/0", "2001:db8::1", false},
        MatchCase{"V4Slash32Exact", "198.51.100.7/32", "198.51.100.7", true},
        MatchCase{"V4Slash32Neighbour", "198.51.100.7/32", "198.51.100.6", false},
        MatchCase{"ExactIPv6", "::1", "::1", true},
        MatchCase{"ExactIPv6Other", "::1", "::2", false},
        MatchCase{"V6Slash32Inside", "2001:db8::/32", "2001:db8:ffff::1", true},
        MatchCase{"V6Slash32Outside", "2001:db8::/32", "2001:db9::1", false},
        MatchCase{"V6Slash0AllowsAnyIPv6", "::/0", "fe80::1", true},
        MatchCase{"V6Slash128Exact", "2001:db8::5/128", "2001:db8::5", true},
        MatchCase{"V6Slash128Neighbour", "2001:db8::5/128", "2001:db8::4", false},
        MatchCase{"MappedPeerMatchesIPv4Entry", "127.0.0.0/8", "::ffff:127.0.0.2", true},
        MatchCase{"MappedPeerOutsideIPv4Entry", "10.0.0.0/8", "::ffff:127.0.0.2", false},
        MatchCase{"MappedEntryMatchesIPv4Peer", "::ffff:192.0.2.0/120", "192.0.2.9", true},
        MatchCase{"IPv4EntryRefusesIPv6Peer", "127.0.0.1", "::1", false},
        MatchCase{"IPv6EntryRefusesIPv4Peer", "::1", "127.0.0.1", false},
        MatchCase{"UpperCaseHex", "2001:DB8::/32", "2001:db8::9", true},
        MatchCase{"SecondEntryMatches", "10.0.0.0/8, ::1", "::1", true}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

struct MalformedCase {
  const char* name;
  const char* list;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class ClientAddressListMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(ClientAddressListMalformedTest, IsRefused) {
  EXPECT_FALSE(ClientAddressList::Parse(GetParam().list).has_value()) << GetParam().list;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientAddressListMalformedTest,
    ::testing::Values(
        MalformedCase{"Word", "localhost"}, MalformedCase{"ShortIPv4", "127.1"},
        MalformedCase{"OctetTooLarge", "127.0.0.256"},
        MalformedCase{"EmptyEntry", "127.0.0.1,,::1"}, MalformedCase{"TrailingComma", "127.0.0.1,"},
        MalformedCase{"LoneComma", ","}, MalformedCase{"V4PrefixTooLong", "10.0.0.0/33"},
        MalformedCase{"V6PrefixTooLong", "::/129"}, MalformedCase{"EmptyPrefix", "10.0.0.0/"},
        MalformedCase{"NegativePrefix", "10.0.0.0/-1"},
        MalformedCase{"SignedPrefix", "10.0.0.0/+8"},
        MalformedCase{"PrefixNotANumber", "10.0.0.0/x"},
        MalformedCase{"PrefixWithBlank", "10.0.0.0/ 8"},
        MalformedCase{"TwoSlashes", "10.0.0.0/8/8"}, MalformedCase{"OnlyPrefix", "/8"},
        MalformedCase{"BlankInside", "127.0.0 .1"},
        MalformedCase{"SpaceSeparated", "127.0.0.1 ::1"}, MalformedCase{"ZoneIndex", "fe80::1%1"},
        MalformedCase{"BadIPv6", "2001:db8:::1"},
        MalformedCase{"MappedPrefixTooShort", "::ffff:0.0.0.0/95"},
        MalformedCase{"Semicolons", "127.0.0.1;::1"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace zorvanetic
