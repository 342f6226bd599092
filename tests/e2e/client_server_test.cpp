// Verify that RpcClientSU and RpcServerMU complete calls end to end, one at a time and 500 from 50
// concurrent clients.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::testing {
namespace {

// Runs real clients against a real server over loopback: first both on one event loop, then one
// server loop facing 50 client threads. A FunctionRequested handler reads the request by its id,
// replaces the parameters with those of the answer and sends it with ReturnFunction. CallFunction
// blocks until the outcome is known, and the client then holds the answer's message and
// parameters. The server makes progress only while its loop runs, so the main thread must keep
// waiting on that loop while clients call.
std::string HostName() {
  // The zeroed buffer and the size of one less keep a terminating zero even when the name is cut
  // short.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// A host that answers with the request's "Client" and "Call" joined, so every
// answer shows which request it belongs to.
void AnswerWithOrigin(RpcServerMU& server) {
  server.FunctionRequested.Add([&server](int16_t& id) {
    // Read before ClearParameters, which drops the request's values. Client 7's call 3 gives
    // "7/3".
    const std::string origin =
        server.GetParameterValue(id, "Client") + "/" + server.GetParameterValue(id, "Call");
    // Leaves Origin as the sole parameter to send back; the concurrent test checks that "Client"
    // returns empty.
    server.ClearParameters(id);
    server.SetParameterValue(id, "Origin", Variant(origin));
    server.SetFunctionReturnMessage(id, "OK " + server.ServerFunctionName(id));
    server.ReturnFunction(id);
  });
}

TEST(ClientServerTest, WorkedCallOnOneLoop) {
  platform::EventLoop loop;
  RpcServerMU server(loop);
  server.WaitRequest();
  server.FunctionRequested.Add([&server](int16_t& id) {
    // Requests are sent as lines ended by CR LF, so a value containing one must not be taken for
    // the end of its line.
    EXPECT_EQ(server.GetParameterValue(id, "Note"), "two\r\nlines");
    EXPECT_EQ(server.ClientApplicationName(id), "Orders");
    EXPECT_EQ(server.ServerAddress(id), "127.0.0.1");
    server.ClearParameters(id);
    server.SetParameterValue(id, "Price", Variant("12.50"));
    server.SetFunctionReturnMessage(id, "OK");
    server.ReturnFunction(id);
  });

  RpcClientSU client(loop);
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(server.BoundPort());
  client.SetClientApplicationName("Orders");
  client.SetAnswerTimeOut(10);
  client.ClearParameters();
  client.SetParameterValue("Item", Variant("A-100"));
  client.SetParameterValue("Qty", Variant(int32_t{3}));
  client.SetParameterValue("Note", Variant("two\r\nlines"));
  // The handler above runs on this same thread during the call, so its expectations have been
  // checked by the time it returns.
  ASSERT_TRUE(client.CallFunction("GetPrice", "Stock"));
  EXPECT_EQ(client.FunctionReturnMessage(), "OK");
  EXPECT_EQ(client.GetParameterValue("Price"), "12.50");
  EXPECT_EQ(client.ServerPort(), server.BoundPort());
  EXPECT_EQ(client.ServerHostName(), HostName());
  EXPECT_EQ(client.ServerFunctionName(), "GetPrice");
  EXPECT_EQ(client.ServerApplicationName(), "Stock");
  EXPECT_EQ(client.ClientApplicationName(), "Orders");
  EXPECT_EQ(client.ClientAddress(), "127.0.0.1");
}

// Each client runs on its own thread with its own loop; the server's loop runs here.
TEST(ClientServerTest, FiveHundredCallsFromFiftyConcurrentClients) {
  constexpr int kClients = 50;
  constexpr int kCallsEach = 10;
  platform::EventLoop loop;
  RpcServerMU server(loop);
  server.WaitRequest();
  AnswerWithOrigin(server);
  // Read once before the threads start, so that no client thread has to touch the server.
  const int32_t port = server.BoundPort();

  std::atomic<int> finished{0};
  std::atomic<int> correct{0};
  // Sized up front and never resized; each thread writes its own element alone, and they are read
  // after the joins, so no lock is needed.
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      platform::EventLoop client_loop;
      RpcClientSU client(client_loop);
      // Even clients use IPv4 and odd ones IPv6, so the server has to accept both at once.
      client.SetServerAddress(c % 2 == 0 ? "127.0.0.1" : "::1");
      client.SetServerListeningPort(port);
      client.SetAnswerTimeOut(20);
      for (int call = 0; call < kCallsEach; ++call) {
        client.ClearParameters();
        client.SetParameterValue("Client", Variant(std::to_string(c)));
        client.SetParameterValue("Call", Variant(std::to_string(call)));
        const std::string function = std::string("F").append(std::to_string(call));
        const bool answered = client.CallFunction(function, "App");
        const std::string expected = std::to_string(c) + "/" + std::to_string(call);
        // Message and Origin together show that the answer belongs to this very call: client 7's
        // call 3 needs "OK F3" and "7/3".
        if (answered && client.FunctionReturnMessage() == "OK " + function &&
            client.GetParameterValue("Origin") == expected &&
            client.GetParameterValue("Client").empty()) {
          ++correct;
        } else if (failures[c].empty()) {
          // Keeps the client's first failure, which later ones do not overwrite.
          failures[c] = expected + ": " + client.FunctionReturnMessage();
        }
      }
      ++finished;
      // Wakes the server's loop so that WaitUntil tests its condition again. The count is raised
      // first; the other way round, the loop could wake, see 49 and sleep on until the deadline.
      loop.Post([] {});
    });
  }
  bool expired = false;
  platform::Timer deadline(loop);
  deadline.Tick.Add([&expired] { expired = true; });
  deadline.SetInterval(60000);
  deadline.SetEnabled(true);
  loop.WaitUntil([&] { return expired || finished == kClients; });
  // Joined after the wait, since a join before it would stop the loop that has to answer these
  // threads.
  for (std::thread& t : clients) t.join();
  EXPECT_FALSE(expired);
  EXPECT_EQ(correct.load(), kClients * kCallsEach);
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  // Every client closed its connections, so every slot is free again.
  deadline.SetInterval(10000);
  // The server learns of closed connections while its loop runs, so the count may still be above 0
  // here. The timer bounds this wait too, now at 10 seconds.
  loop.WaitUntil([&] { return expired || server.OpenConnections() == 0; });
  EXPECT_EQ(server.OpenConnections(), 0);
}

}  // namespace
}  // namespace zorvanetic::testing
