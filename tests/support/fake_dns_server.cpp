/*
 * A thread polls a UDP socket on the loopback address, turns each query into a reply from a table
 * of names, and sends that reply to whoever asked. The test's thread fills the table and reads the
 * list of names asked for under the same mutex the serving thread takes; the stop flag and the
 * query count are atomics instead. Names are lowered both when stored and when looked up. An empty
 * result from the answering step means that nothing is sent.
 */
#include "support/fake_dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

#include "zorvanetic/platform/socket/name_servers.h"

namespace zorvanetic::testing {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeAaaa = 28;
constexpr uint16_t kFlagResponse = 0x8000;
constexpr uint16_t kFlagRecursionDesired = 0x0100;
constexpr uint16_t kFlagRecursionAvailable = 0x0080;
constexpr uint16_t kRcodeNameError = 3;
constexpr uint16_t kRcodeRefused = 5;

// Reads big-endian, so the bytes 01 00 give 256. The casts keep bytes above 0x7F from being
// sign-extended, and the caller must make sure that `at + 1` is inside `data`.
uint16_t Read16(const std::string& data, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(data[at]) << 8) |
                               static_cast<unsigned char>(data[at + 1]));
}

void Append16(std::string& out, uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

FakeDnsServer::FakeDnsServer() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left 0, so bind picks a free one; getsockname then writes the chosen port into
  // `address`.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("fake name server: no socket on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because Serve needs the bound socket.
  thread_ = std::thread([this] { Serve(); });
}

FakeDnsServer::~FakeDnsServer() {
  // Serve sees the flag after at most one poll time-out of 20 ms. Joining before the close keeps
  // the thread from using a closed descriptor.
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

void FakeDnsServer::AddAddress(const std::string& name, const std::string& address) {
  std::lock_guard lock(mutex_);
  // Repeated calls for one name collect several addresses under the same entry.
  Entry& entry = entries_[Lower(name)];
  entry.reply = Reply::kAddresses;
  entry.addresses.push_back(address);
}

void FakeDnsServer::AddSilent(const std::string& name) {
  std::lock_guard lock(mutex_);
  entries_[Lower(name)].reply = Reply::kSilent;
}

void FakeDnsServer::AddRefused(const std::string& name) {
  std::lock_guard lock(mutex_);
  entries_[Lower(name)].reply = Reply::kRefused;
}

std::string FakeDnsServer::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> FakeDnsServer::Names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

void FakeDnsServer::Serve() {
  while (!stop_) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    char buffer[1500];
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t got =
        ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got <= 0) continue;
    const std::string answer = Answer(std::string(buffer, static_cast<size_t>(got)));
    if (answer.empty()) continue;
    ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
  }
}

// Reads the one question of a query and answers it as the name's entry says.
std::string FakeDnsServer::Answer(const std::string& query) {
  if (query.size() < kHeaderSize) return {};
  std::string name;
  size_t at = kHeaderSize;
  while (at < query.size() && query[at] != 0) {
    const size_t label = static_cast<unsigned char>(query[at]);
    // A length above 63 is not a plain label, and the second test keeps the label within the
    // query.
    if (label > 63 || at + 1 + label > query.size()) return {};
    if (!name.empty()) name += '.';
    name += query.substr(at + 1, label);
    at += 1 + label;
  }
  // Five bytes must follow: the zero that ends the name, two for the type and two for the class.
  // For the name a.b, `at` goes from 12 to 16 and the question ends at 21.
  if (at + 5 > query.size()) return {};
  const size_t question_end = at + 5;
  const uint16_t type = Read16(query, at + 1);
  name = Lower(name);
  // Counted before the entry is looked at, so queries left unanswered or refused count too;
  // malformed ones do not.
  ++queries_;

  // A copy, so that the reply is built without holding the lock.
  Entry entry;
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
    auto it = entries_.find(name);
    if (it != entries_.end()) {
      entry = it->second;
      known = true;
    }
  }
  if (known && entry.reply == Reply::kSilent) return {};

  uint16_t rcode = 0;
  if (!known) rcode = kRcodeNameError;
  if (known && entry.reply == Reply::kRefused) rcode = kRcodeRefused;
  std::vector<std::string> records;
  if (rcode == 0) {
    for (const std::string& address : entry.addresses) {
      unsigned char bytes[16];
      if (type == kTypeA && ::inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        records.emplace_back(reinterpret_cast<char*>(bytes), 4);
      } else if (type == kTypeAaaa && ::inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
        records.emplace_back(reinterpret_cast<char*>(bytes), 16);
      }
    }
  }

  std::string out = query.substr(0, 2);  // the query's id
  const uint16_t flags = Read16(query, 2);
  // A query with flags 0x0100 gets 0x8180 when the name is known and 0x8183 when it is not.
  Append16(out, kFlagResponse | (flags & kFlagRecursionDesired) | kFlagRecursionAvailable | rcode);
  Append16(out, 1);
  Append16(out, static_cast<uint16_t>(records.size()));
  Append16(out, 0);
  Append16(out, 0);
  out += query.substr(kHeaderSize, question_end - kHeaderSize);
  for (const std::string& data : records) {
    // 0xC00C points back to offset 12, where the copied question starts in the reply as well.
    Append16(out, 0xC000 | kHeaderSize);  // the name of the question
    Append16(out, type);
    Append16(out, 1);  // class IN
    Append16(out, 0);
    Append16(out, 60);  // time to live
    Append16(out, static_cast<uint16_t>(data.size()));
    out += data;
  }
  return out;
}

// The old setting is saved before the new one replaces it, so nested scopes unwind in reverse
// order.
ScopedNameServers::ScopedNameServers(const std::string& servers)
    : previous_(platform::NameServers()) {
  platform::SetNameServers(servers);
}

ScopedNameServers::~ScopedNameServers() { platform::SetNameServers(previous_); }

}  // namespace zorvanetic::testing
