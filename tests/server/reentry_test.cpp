// Verify that a server whose host runs the loop inside its boxes and its FunctionRequested
// handler announces each request to its own connection only, and that floods of pieces and of
// connections cost no stack depth: served on a small stack, nothing is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/server_fixture.h"
#include "support/looping_message_box.h"
#include "support/small_stack.h"

namespace zorvanetic::testing {
namespace {

// A request the parser rejects at its ClientPort, after announcing nothing wrong yet.
std::string RejectedRequest(std::string_view function) {
  std::string text = SimpleRequest(function, "P", "V");
  text.replace(text.find("ClientPort:1"), 12, "ClientPort:x");
  return text;
}

class ServerReentry : public ServerTest {};

// While the box of a re-parsed request is open, the host answers slot 1, its client
// leaves and a newcomer takes slot 1: closing the box announces nothing for the
// newcomer, who has asked nothing yet.
TEST_F(ServerReentry, BoxOfAReparsedRequestAnnouncesNothingForTheSlotsNextConnection) {
  RecordRequests();
  RawConnection first = Connect();
  RawConnection newcomer;
  int box_count = 0;
  LoopingMessageBox box(loop_, [&] {
    if (++box_count < 2) return;
    server().ReturnFunction(1);
    first.Close();
    EXPECT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
    newcomer = Connect();
    EXPECT_TRUE(PumpUntil([&] { return server().OpenConnections() == 1; }));
  });
  ASSERT_TRUE(first.Send(RejectedRequest("F")));
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));  // announced despite its box
  ASSERT_TRUE(first.Send("\r\n"));                                // re-parsed: the second box
  ASSERT_TRUE(PumpUntil([&] { return box_count == 2; }));
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_EQ(box.most_open(), 1);

  ASSERT_TRUE(newcomer.Send(SimpleRequest("Mine", "P", "N")));
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 2; }));
  EXPECT_EQ(requests_[1], 1);
  EXPECT_EQ(server().ServerFunctionName(1), "Mine");
}

// Inside the host's FunctionRequested handler the same connection does not announce
// again: its next piece is announced once the handler has returned.
TEST_F(ServerReentry, ConnectionIsNotAnnouncedAgainWhileItsHandlerRuns) {
  int depth = 0;
  int max_depth = 0;
  RawConnection client = Connect();
  RecordRequests([&](int16_t) {
    ++depth;
    max_depth = std::max(max_depth, depth);
    if (requests_.size() == 1) {
      ASSERT_TRUE(client.Send("\r\n"));
      PumpFor(std::chrono::milliseconds(50));
      EXPECT_EQ(requests_.size(), 1u);
    }
    --depth;
  });
  const std::string request = SimpleRequest("F", "P", "V");
  ASSERT_TRUE(client.Send(request.substr(0, request.size() - 2)));  // without its last CR LF
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 2; }));
  EXPECT_EQ(max_depth, 1);
  EXPECT_EQ(streams_[1], request);
}

struct Flood {
  int answers = 0;
  int wrong = 0;
  bool flood_peer_done = false;
};

// One client trickles 30,000 pieces after its answer while thousands of others ask,
// half of them with requests the parser rejects. The boxes and the FunctionRequested
// handler run the loop, as a GUI host's would; on a small stack every request is
// announced once and answered, and every piece is read.
TEST(ServerReentryFlood, FloodsOfPiecesAndConnectionsCostNoStack) {
  constexpr int kClients = 2000;
  constexpr int kPieces = 30000;
  RunOnSmallStack([&] {
    platform::EventLoop loop;
    RpcServerMU server(loop);
    LoopingMessageBox box(loop);
    server.SetServerListeningPort(0);
    server.WaitRequest();
    const uint16_t port = static_cast<uint16_t>(server.BoundPort());
    int announced = 0;
    server.FunctionRequested.Add([&](int16_t& id) {
      ++announced;
      loop.Yield();
      loop.Yield();
      server.SetFunctionReturnMessage(id, "OK");
      server.ReturnFunction(id);
    });

    std::atomic<bool> finished{false};
    Flood flood;
    std::thread peers([&] {
      RawConnection trickler;
      EXPECT_TRUE(trickler.Connect("127.0.0.1", port));
      trickler.Send(SimpleRequest("Trickle", "P", "T"));
      std::string first_answer = trickler.ReceiveUntil("EOMflag:Yes\r\n", 30000ms);
      EXPECT_NE(first_answer.find("FunctionReturnMessage:OK"), std::string::npos);
      std::thread trickle([&] {
        for (int i = 0; i < kPieces; ++i) trickler.Send("x");
        trickler.ShutdownWrite();
      });
      std::vector<RawConnection> clients(kClients);
      for (int i = 0; i < kClients; ++i) {
        EXPECT_TRUE(clients[i].Connect("127.0.0.1", port, 30000ms));
        std::string value = std::string("v").append(std::to_string(i));
        clients[i].Send(i % 2 == 0 ? SimpleRequest("F", "P", value) : RejectedRequest("F"));
      }
      for (int i = 0; i < kClients; ++i) {
        std::string answer = clients[i].ReceiveUntil("EOMflag:Yes\r\n", 60000ms);
        bool good = answer.ends_with("EOMflag:Yes\r\n") &&
                    (i % 2 == 1 || answer.find("ParameterValue(1):v" + std::to_string(i) +
                                               "\r\n") != std::string::npos);
        if (good) {
          ++flood.answers;
        } else {
          ++flood.wrong;
        }
      }
      clients.clear();
      trickle.join();
      flood.flood_peer_done = trickler.WaitPeerClosed(60000ms);  // all its pieces were read
      finished = true;
    });
    platform::Timer ticker(loop);  // keeps the loop waking to see `finished`
    ticker.Tick.Add([] {});
    ticker.SetInterval(5);
    ticker.SetEnabled(true);
    loop.WaitUntil([&] { return finished.load() && server.OpenConnections() == 0; });
    peers.join();

    EXPECT_EQ(flood.answers, kClients);
    EXPECT_EQ(flood.wrong, 0);
    EXPECT_TRUE(flood.flood_peer_done);
    EXPECT_EQ(announced, kClients + 1);
    EXPECT_EQ(box.most_open(), 1);
    EXPECT_FALSE(box.boxes().empty());
  });
}

}  // namespace
}  // namespace zorvanetic::testing
