// Verify that zorvanetic-call and zorvanetic-serve, both run as processes, complete the worked call
// and 500 calls from 50 concurrent clients.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "e2e/serve_process.h"
#include "support/process.h"

namespace zorvanetic::testing {
namespace {

std::vector<std::string> CallArgs(const ServeProcess& serve, std::vector<std::string> extra) {
  // The connection options come first and the caller's follow, so NAME=VALUE arguments stand at
  // the end of the command line.
  std::vector<std::string> args = {"--server", "127.0.0.1", "--port", serve.port_text()};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(ToolsTest, WorkedCallIsLoggedAndEchoed) {
  ServeProcess serve({"--log", "--message", "Priced"});
  // The line break in Note is a real CR LF on the command line. It has to survive the way to the
  // server and back, and shows as \r\n in the JSON of both tools.
  ProcessResult call = RunProcess(
      ToolPath("zorvanetic-call"),
      CallArgs(serve, {"--client-app", "Orders", "--app", "Stock", "--function", "GetPrice",
                       "--json", "Item=A-100", "Qty=3", "Note=two\r\nlines"}));
  ASSERT_EQ(call.exit_code, 0) << call.err;
  // Parts are searched for instead of comparing the whole output, which also leaves the order of
  // the fields open. The call tool puts a space after colons and commas; the server's log has
  // none, so the searches further down are written differently.
  for (const std::string& part :
       {std::string("\"result\": true"), std::string("\"FunctionReturnMessage\": \"Priced\""),
        "\"ServerPort\": " + serve.port_text(), std::string("\"ServerFunctionName\": \"GetPrice\""),
        std::string("\"ServerApplicationName\": \"Stock\""), std::string("[\"Item\", \"A-100\"]"),
        std::string("[\"Qty\", \"3\"]"), std::string("[\"Note\", \"two\\r\\nlines\"]")}) {
    EXPECT_NE(call.out.find(part), std::string::npos) << part << "\n" << call.out;
  }
  std::string line;
  ASSERT_TRUE(serve.ReadLine(&line));
  EXPECT_NE(line.find("\"ClientApplicationName\":\"Orders\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"ServerAddress\":\"127.0.0.1\""), std::string::npos) << line;
  EXPECT_NE(line.find("[\"Note\",\"two\\r\\nlines\"]"), std::string::npos) << line;
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

TEST(ToolsTest, FiveHundredCallsFromFiftyConcurrentClientProcesses) {
  constexpr int kClients = 50;
  constexpr int kCallsEach = 10;
  ServeProcess serve;
  std::atomic<int> correct{0};
  // Each thread writes to its own element, and the vector has its full size before the first
  // thread starts, so no lock is needed. The shared counter is atomic for that reason.
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int call = 0; call < kCallsEach; ++call) {
        // The tag, such as "7/3" for client 7 and call 3, occurs once in the run, so an answer
        // delivered to the wrong client is noticed.
        const std::string tag = std::to_string(c) + "/" + std::to_string(call);
        ProcessResult result = RunProcess(
            ToolPath("zorvanetic-call"),
            CallArgs(serve, {"--timeout", "20", "--function", "F", "Tag=" + tag}), 60000ms);
        // The message must be the very first output, and the line breaks around the tag demand a
        // full line of its own.
        if (result.exit_code == 0 && result.out.find("FunctionReturnMessage: OK\n") == 0 &&
            result.out.find("\nTag=" + tag + "\n") != std::string::npos) {
          // A client goes on after a failure but keeps the text of its first one, so a later
          // failure does not hide where the trouble began.
          ++correct;
        } else if (failures[c].empty()) {
          failures[c] =
              tag + ": exit " + std::to_string(result.exit_code) + " " + result.out + result.err;
        }
      }
    });
  }
  // The joins come before the results are read and before the server is stopped, as the threads
  // use both.
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(correct.load(), kClients * kCallsEach);
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(serve.Stop(SIGINT), 0);
}

}  // namespace
}  // namespace zorvanetic::testing
