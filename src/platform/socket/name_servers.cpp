/*
 * Holds one process-wide list of name servers, which a new lookup channel is given when it starts.
 * SetNameServers checks the text before storing it, and a mutex guards the string, so threads may
 * set and read it concurrently. A change reaches later lookups; channels already set up keep what
 * they had.
 */
#include "zorvanetic/platform/socket/name_servers.h"

#include <arpa/inet.h>

#include <charconv>
#include <mutex>
#include <string_view>

#include "platform/socket/host_lookup.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic::platform {

namespace {

std::mutex& SettingMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& Setting() {
  static std::string servers;
  return servers;
}

bool IsAddress(int family, std::string_view text) {
  unsigned char bytes[16];
  return ::inet_pton(family, std::string(text).c_str(), bytes) == 1;
}

bool IsPort(std::string_view text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Without the end test "53x" would pass as 53.
  return error == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

// "192.0.2.1", "192.0.2.1:5353", "2001:db8::1" or "[2001:db8::1]:5353".
bool IsServer(std::string_view entry) {
  if (entry.starts_with('[')) {
    const size_t close = entry.find(']');
    if (close == entry.npos || !IsAddress(AF_INET6, entry.substr(1, close - 1))) return false;
    const std::string_view rest = entry.substr(close + 1);
    return rest.empty() || (rest.starts_with(':') && IsPort(rest.substr(1)));
  }
  // IPv6 goes first because its own colons would otherwise be taken for the one before a port.
  if (IsAddress(AF_INET6, entry)) return true;
  const size_t colon = entry.find(':');
  if (colon == entry.npos) return IsAddress(AF_INET, entry);
  return IsAddress(AF_INET, entry.substr(0, colon)) && IsPort(entry.substr(colon + 1));
}

bool IsServerList(std::string_view servers) {
  for (size_t start = 0;;) {
    const size_t comma = servers.find(',', start);
    // At the last entry `comma` is npos and substr clips the huge length to the end. A trailing
    // comma leaves an empty entry, which fails.
    if (!IsServer(servers.substr(start, comma - start))) return false;
    if (comma == servers.npos) return true;
    start = comma + 1;
  }
}

}  // namespace

void InitResolverLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

int ApplyNameServers(ares_channel channel) {
  const std::string servers = NameServers();
  if (servers.empty()) return ARES_SUCCESS;
  return ares_set_servers_ports_csv(channel, servers.c_str());
}

void SetNameServers(const std::string& servers) {
  // An empty string clears the choice; a bad list throws before the stored one is touched.
  if (!servers.empty() && !IsServerList(servers)) throw Error(ErrorCode::kInvalidProcedureCall);
  std::lock_guard lock(SettingMutex());
  Setting() = servers;
}

std::string NameServers() {
  std::lock_guard lock(SettingMutex());
  return Setting();
}

}  // namespace zorvanetic::platform
