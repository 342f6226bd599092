// Verify that MaxHeldBytes bounds the bytes all connections hold together: a connection
// whose request or answer would pass it is closed as an oversized one is, the others are
// served, and every byte leaves the count when its connection is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

constexpr size_t kBudget = size_t{1} << 20;
constexpr size_t kValueBytes = 300000;  // three such requests fit the budget, four do not
constexpr int kClients = 8;
constexpr std::string_view kEnd = "EOMflag:Yes\r\n";

class HeldBytesBudgetTest : public ServerTest {};

// Everything of the request but its last line.
std::string Unfinished(int i) {
  std::string request =
      SimpleRequest(std::string("F").append(std::to_string(i)), "P", std::string(kValueBytes, 'v'));
  request.resize(request.size() - kEnd.size());
  return request;
}

TEST_F(HeldBytesBudgetTest, DefaultIsOneGibibyte) {
  EXPECT_EQ(server().MaxHeldBytes(), size_t{1} << 30);
  EXPECT_EQ(server().HeldBytes(), 0u);
}

TEST_F(HeldBytesBudgetTest, ManyConnectionsAtOnceStayWithinItAndTheRestAreServed) {
  server().SetMaxHeldBytes(kBudget);
  AnswerAtOnce();
  std::vector<RawConnection> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(Connect());
  size_t most_held = 0;
  // All send at once, each from a thread of its own; the server closes some meanwhile.
  RunPeer(
      [&] {
        std::vector<std::thread> senders;
        for (int i = 0; i < kClients; ++i) {
          senders.emplace_back([&clients, i] { clients[i].Send(Unfinished(i)); });
        }
        for (std::thread& sender : senders) sender.join();
      },
      60000ms);
  // Every client's bytes have either been taken or ended its connection.
  ASSERT_TRUE(PumpUntil([&] {
    most_held = std::max(most_held, server().HeldBytes());
    return server().HeldBytes() + (kClients - server().OpenConnections()) * kValueBytes >=
           kClients * kValueBytes;
  }));
  most_held = std::max(most_held, server().HeldBytes());
  EXPECT_LE(most_held, kBudget);
  const int open = server().OpenConnections();
  EXPECT_GE(open, 1);
  EXPECT_LE(open, 3);
  ASSERT_EQ(boxes_.boxes().size(), static_cast<size_t>(kClients - open));
  for (const MessageBoxRecorder::Box& box : boxes_.boxes()) {
    EXPECT_EQ(box.title, "Server DataArrival");
    EXPECT_EQ(box.text, ErrorBoxText(40050, DescribeError(ErrorCode::kMessageTooLarge)));
  }

  // The connections still open finish their requests and get their answers.
  int answered = 0;
  for (int i = 0; i < kClients; ++i) {
    if (!clients[i].Send(kEnd)) continue;
    const std::string answer = ReceiveUntil(clients[i], kEnd);
    if (answer.find("ServerFunctionName:F" + std::to_string(i) + "\r\n") != std::string::npos) {
      ++answered;
      EXPECT_NE(answer.find(std::string(kValueBytes, 'v')), std::string::npos);
    }
  }
  EXPECT_EQ(answered, open);
  for (RawConnection& client : clients) client.Close();
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  EXPECT_EQ(server().HeldBytes(), 0u);
}

// An answer that would pass the budget is not sent: its connection is closed, and the
// request's bytes it replaced are free again.
TEST_F(HeldBytesBudgetTest, AnAnswerThatWouldPassItClosesItsConnection) {
  server().SetMaxHeldBytes(kBudget);
  RecordRequests([this](int16_t id) {
    server().SetParameterValue(id, "Q", Variant(std::string(kBudget, 'a')));
    server().ReturnFunction(id);
  });
  RawConnection client = Connect();
  ASSERT_TRUE(client.Send(SimpleRequest("F", "P", "1")));
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  EXPECT_TRUE(client.WaitPeerClosed());
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(server().HeldBytes(), 0u);

  RawConnection next = Connect();
  ASSERT_TRUE(next.Send(SimpleRequest("G", "P", "1")));
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 2; }));
}

}  // namespace
}  // namespace zorvanetic::testing
