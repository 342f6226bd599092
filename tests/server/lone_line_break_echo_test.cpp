// Verify that requests with a lone CR or LF in the fields and names that travel unescaped are
// answered over TCP, the answer echoing them byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

class LoneLineBreakEchoTest : public ServerTest {};

// A field of a few pieces, some a lone CR or LF, never a CR LF pair.
std::string RandomField(std::mt19937& random) {
  static const char* const kPieces[] = {"a", "Z", "\r", "\n", "Citt\xC3\xA0", "x:y", "%", "7"};
  std::string out;
  for (int n = 1 + static_cast<int>(random() % 5); n > 0; --n) {
    const std::string piece = kPieces[random() % std::size(kPieces)];
    if (!out.empty() && out.back() == '\r' && piece == "\n") continue;
    out += piece;
  }
  return out;
}

TEST_F(LoneLineBreakEchoTest, EveryRequestIsAnsweredWithItsFieldsUnchanged) {
  AnswerAtOnce();
  std::mt19937 random(19);
  for (int call = 0; call < 300; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const std::string host = RandomField(random), app = RandomField(random);
    const std::string server_app = RandomField(random), function = RandomField(random);
    std::string parameters;
    const int count = 1 + static_cast<int>(random() % 3);
    for (int i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      parameters += "ParameterName(" + n + "):" + RandomField(random) + "\r\n";
      parameters += "ParameterValue(" + n + "):" + RandomField(random) + "%10%13" + n + "\r\n";
    }
    const std::string request =
        "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:7\r\nClientHostName:" + host +
        "\r\nClientApplicationName:" + app +
        "\r\nServerAddress:127.0.0.1\r\nServerListeningPort:0\r\nServerApplicationName:" +
        server_app + "\r\nServerFunctionName:" + function + "\r\n" + parameters + "EOMflag:Yes\r\n";
    const std::string expected =
        "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:7\r\nClientHostName:" + host +
        "\r\nClientApplicationName:" + app + "\r\nServerPort:" + std::to_string(port_) +
        "\r\nServerHostName:" + HostName() + "\r\nServerApplicationName:" + server_app +
        "\r\nServerFunctionName:" + function + "\r\nFunctionReturnMessage:OK\r\n" + parameters +
        "EOMflag:Yes\r\n";
    RawConnection client = Connect();
    ASSERT_TRUE(client.Send(request));
    ASSERT_EQ(ReceiveUntil(client, "EOMflag:Yes\r\n"), expected)
        << ::testing::PrintToString(request);
  }
  EXPECT_EQ(requests_.size(), 300u);
  EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace
}  // namespace zorvanetic::testing
