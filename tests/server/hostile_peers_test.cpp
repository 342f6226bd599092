// Verify that raw peers sending garbage, huge lines, partial end lines and resets never crash or
// hang the server, and that it still serves a normal request afterwards.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLimit = size_t{1} << 20;  // MaxMessageBytes in these tests
constexpr int kPeers = 8;
constexpr int kRoundsPerPeer = 20;
constexpr auto kPeerBudget = std::chrono::seconds(10);  // no new round starts after this
constexpr std::string_view kEnd = "EOMflag:Yes\r\n";

// Lines a careless or hostile client might send in place of a well-formed request.
const std::vector<std::string> kOddLines = {
    "ZorvanetVersion:9.9",
    "ZorvanetVersion:",
    "ClientPort:99999999999999999999",
    "ClientPort:-1",
    "ClientPort:abc",
    "ParameterName(0):zero",
    "ParameterName(-1):minus",
    "ParameterName(99999999999):far",
    "ParameterValue(2147483648):overflow",
    "ParameterName(32767):high",
    "ParameterValue(1)",
    "ParameterName():",
    ":no key",
    "EOMflag:No",
    "\xC3\x28\xFF\xFE invalid UTF-8",
    std::string("nul\0inside", 10),
    "%10%13%10%1",
};

// Partial or near-miss end lines, each sent as the last thing before the peer leaves.
const std::vector<std::string> kPartialEnds = {
    "\r",
    "\r\n",
    "\r\nEOMfl",
    "\r\nEOMflag:",
    "\r\nEOMflag: Ye",
    "\r\nEOMflag:  Yes\r\n",
    "EOMflag:Yes",
    "\r\nEOMflag:Ye\xC5",
    "\r\n\xE2\x82",
};

struct PeerContext {
  uint16_t port;
  std::atomic<int>* wrong_answers;
  std::atomic<int>* rounds;
};

std::string RandomBytes(std::mt19937& rng, size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(byte(rng));
  return out;
}

size_t Pick(std::mt19937& rng, size_t count) {
  return std::uniform_int_distribution<size_t>(0, count - 1)(rng);
}

// Leaves either in an orderly way or with a reset.
void Leave(std::mt19937& rng, RawConnection& c) {
  if (Pick(rng, 2) == 0) {
    c.Reset();
  } else {
    c.Close();
  }
}

// Sends `text` in random small pieces.
void SendInPieces(std::mt19937& rng, RawConnection& c, std::string_view text) {
  while (!text.empty()) {
    size_t n = std::min(text.size(), 1 + Pick(rng, 64));
    if (!c.Send(text.substr(0, n))) return;
    text.remove_prefix(n);
  }
}

// A well-formed request must be answered with its echo; counts it when it is not.
void ExpectEcho(const PeerContext& ctx, RawConnection& c, std::string_view value) {
  std::string answer = c.ReceiveUntil(kEnd, std::chrono::milliseconds(8000));
  bool ok = answer.starts_with("ZorvanetVersion:1.0\r\n") && answer.ends_with(kEnd) &&
            answer.find("ParameterValue(1):" + std::string(value) + "\r\n") != std::string::npos;
  if (!ok) ++*ctx.wrong_answers;
}

using PeerAction = std::function<void(const PeerContext&, std::mt19937&, RawConnection&)>;

const std::vector<PeerAction>& Actions() {
  static const std::vector<PeerAction> actions = {
      // Random bytes, then away.
      [](const PeerContext&, std::mt19937& rng, RawConnection& c) {
        c.Send(RandomBytes(rng, 1 + Pick(rng, 4096)));
        Leave(rng, c);
      },
      // One line far over the size limit, with no line break.
      [](const PeerContext&, std::mt19937& rng, RawConnection& c) {
        const std::string chunk(64 * 1024, 'x');
        for (size_t sent = 0; sent < kLimit + kLimit / 2; sent += chunk.size()) {
          if (!c.Send(chunk)) break;
        }
        Leave(rng, c);
      },
      // A request cut short inside or just before its end line.
      [](const PeerContext&, std::mt19937& rng, RawConnection& c) {
        std::string text = SimpleRequest("Cut", "P", "v");
        text.resize(text.size() - kEnd.size() - 2);
        SendInPieces(rng, c, text + kPartialEnds[Pick(rng, kPartialEnds.size())]);
        Leave(rng, c);
      },
      // Connect and reset at once.
      [](const PeerContext&, std::mt19937&, RawConnection& c) { c.Reset(); },
      // Odd lines and garbage, completed by an end line: announced and answered.
      [](const PeerContext&, std::mt19937& rng, RawConnection& c) {
        std::string text = "ZorvanetVersion:1.0\r\n";
        for (size_t i = Pick(rng, 12); i > 0; --i) {
          text += Pick(rng, 4) == 0 ? RandomBytes(rng, Pick(rng, 40))
                                    : kOddLines[Pick(rng, kOddLines.size())];
          text += "\r\n";
        }
        SendInPieces(rng, c, text + std::string(kEnd));
        c.ReceiveUntil(kEnd, std::chrono::milliseconds(8000));
        Leave(rng, c);
      },
      // A well-formed request in small pieces: the answer must be its echo.
      [](const PeerContext& ctx, std::mt19937& rng, RawConnection& c) {
        const std::string value = std::string("v").append(std::to_string(Pick(rng, 100000)));
        SendInPieces(rng, c, SimpleRequest("Echo", "P", value));
        ExpectEcho(ctx, c, value);
        Leave(rng, c);
      },
      // A large value under the limit, answer read, then garbage after the answer.
      [](const PeerContext& ctx, std::mt19937& rng, RawConnection& c) {
        const std::string value(200 * 1024 + Pick(rng, 1000), 'q');
        c.Send(SimpleRequest("Big", "P", value));
        ExpectEcho(ctx, c, value);
        c.Send(RandomBytes(rng, 1 + Pick(rng, 512)));
        Leave(rng, c);
      },
      // A large request whose answer is never read: reset while the server sends.
      [](const PeerContext&, std::mt19937& rng, RawConnection& c) {
        c.Send(SimpleRequest("Gone", "P", std::string(300 * 1024, 'r')));
        std::this_thread::sleep_for(std::chrono::milliseconds(Pick(rng, 5)));
        c.Reset();
      },
  };
  return actions;
}

void RunHostilePeer(const PeerContext& ctx, uint32_t start) {
  std::mt19937 rng(start);
  const auto stop_at = Clock::now() + kPeerBudget;
  for (int round = 0; round < kRoundsPerPeer && Clock::now() < stop_at; ++round) {
    RawConnection c;
    if (!c.Connect("127.0.0.1", ctx.port)) continue;
    // Bounded sends, so a server that stopped reading fails the test instead of hanging it.
    const timeval send_limit{5, 0};
    ::setsockopt(c.fd(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    Actions()[Pick(rng, Actions().size())](ctx, rng, c);
    ++*ctx.rounds;
  }
}

class HostilePeersTest : public ServerTest {};

TEST_F(HostilePeersTest, ServerSurvivesAndServesANormalRequestAfterwards) {
  server().SetMaxMessageBytes(kLimit);
  AnswerAtOnce();
  std::atomic<int> wrong_answers{0};
  std::atomic<int> rounds{0};
  std::atomic<int> finished{0};
  const PeerContext ctx{port_, &wrong_answers, &rounds};
  std::vector<std::thread> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.emplace_back([&, i] {
      RunHostilePeer(ctx, 20261222u + static_cast<uint32_t>(i));
      ++finished;
    });
  }
  const bool all_done =
      PumpUntil([&] { return finished.load() == kPeers; }, std::chrono::milliseconds(20000));
  for (std::thread& t : peers) t.join();
  ASSERT_TRUE(all_done) << "peers did not finish: the server stopped answering";
  EXPECT_EQ(wrong_answers.load(), 0);
  EXPECT_GT(rounds.load(), kPeers);
  // Connections the peers closed before the server took them from the kernel's queue
  // are still accepted (and closed) afterwards: let the queue drain first.
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }))
      << server().OpenConnections() << " connections still open";
  PumpFor(std::chrono::milliseconds(300));
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }))
      << server().OpenConnections() << " connections still open";
  for (const MessageBoxRecorder::Box& box : boxes_.boxes()) {
    EXPECT_TRUE(box.title == "Server DataArrival" || box.title == "Server ParseReceivedData")
        << box.title << ": " << box.text;
  }

  // Every slot and record is free again: the next client gets slot 1 and its echo.
  requests_.clear();
  RawConnection client = Connect();
  ASSERT_TRUE(client.Send(SimpleRequest("After", "P", "fine")));
  std::string answer = ReceiveUntil(client, kEnd);
  EXPECT_TRUE(answer.starts_with("ZorvanetVersion:1.0\r\n")) << answer;
  EXPECT_NE(answer.find("ServerFunctionName:After\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("ParameterValue(1):fine\r\n"), std::string::npos) << answer;
  EXPECT_EQ(requests_, std::vector<int16_t>{1});
}

}  // namespace
}  // namespace zorvanetic::testing
