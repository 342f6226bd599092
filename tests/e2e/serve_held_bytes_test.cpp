// Verify that zorvanetic-serve --max-held-bytes closes a connection whose request would take
// the server past it, as an oversized one is, and goes on serving the others.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e/serve_process.h"
#include "support/raw_socket.h"

namespace zorvanetic::testing {
namespace {

const std::string kHead =
    "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\nClientHostName:WS01\r\n"
    "ClientApplicationName:Orders\r\nServerAddress:192.0.2.10\r\nServerListeningPort:5000\r\n"
    "ServerApplicationName:Stock\r\n";

// Two unfinished requests that fit the budget alone and not together: whichever the
// server takes second is closed.
TEST(ServeHeldBytesTest, ARequestPastTheBudgetIsClosedAndOthersAreAnswered) {
  ServeProcess serve({"--max-held-bytes", "4000"});
  RawConnection first, second;
  ASSERT_TRUE(first.Connect("127.0.0.1", serve.port()));
  ASSERT_TRUE(second.Connect("127.0.0.1", serve.port()));
  ASSERT_TRUE(first.Send(kHead + "ServerFunctionName:A\r\nParameterName(1):P\r\n" +
                         "ParameterValue(1):" + std::string(2000, 'a')));
  ASSERT_TRUE(second.Send(kHead + "ServerFunctionName:B\r\nParameterName(1):P\r\n" +
                          "ParameterValue(1):" + std::string(2000, 'b')));
  const bool first_closed = first.WaitPeerClosed(2000ms);
  const bool second_closed = second.WaitPeerClosed(first_closed ? 100ms : 5000ms);
  ASSERT_NE(first_closed, second_closed);

  RawConnection small;
  ASSERT_TRUE(small.Connect("127.0.0.1", serve.port()));
  ASSERT_TRUE(small.Send(kHead + "ServerFunctionName:C\r\nEOMflag:Yes\r\n"));
  EXPECT_NE(small.ReceiveUntil("EOMflag:Yes\r\n").find("ServerFunctionName:C\r\n"),
            std::string::npos);
  RawConnection& kept = first_closed ? second : first;
  ASSERT_TRUE(kept.Send("\r\nEOMflag:Yes\r\n"));
  EXPECT_NE(kept.ReceiveUntil("EOMflag:Yes\r\n").find(std::string(2000, first_closed ? 'b' : 'a')),
            std::string::npos);
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
  EXPECT_NE(serve.process().Stderr().find("Server DataArrival: Errore n.40050: "),
            std::string::npos)
      << serve.process().Stderr();
}

}  // namespace
}  // namespace zorvanetic::testing
