// Verify that zorvanetic-serve --log writes a request whose values are a mebibyte of
// characters it escapes (DEL, other controls, quotes) as one right JSON line, and
// answers it as the plain echo does.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e/serve_process.h"
#include "support/raw_socket.h"

namespace zorvanetic::testing {
namespace {

constexpr size_t kLength = size_t{1} << 20;

struct EscapeCase {
  const char* name;
  char byte;
  const char* escaped;
};

class ServeLogEscapesTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ServeLogEscapesTest, AMebibyteOfThemIsLoggedAndAnswered) {
  const EscapeCase& c = GetParam();
  ServeProcess serve({"--log"});
  const std::string value(kLength, c.byte);
  const std::string request =
      "ZorvanetVersion:1.0\r\nClientPort:1\r\nServerFunctionName:F\r\nParameterName(1):P\r\n"
      "ParameterValue(1):" +
      value + "\r\nEOMflag:Yes\r\n";
  RawConnection client;
  ASSERT_TRUE(client.Connect("127.0.0.1", serve.port()));
  ASSERT_TRUE(client.Send(request));
  // The line is written before the answer goes: it is read first.
  std::string line;
  ASSERT_TRUE(serve.process().ReadLine(&line, 120000ms));
  const std::string answer = client.ReceiveUntil("EOMflag:Yes\r\n", 120000ms);
  EXPECT_NE(answer.find("\r\nParameterValue(1):" + value + "\r\nEOMflag:Yes\r\n"),
            std::string::npos);

  std::string escaped;
  escaped.reserve(kLength * std::char_traits<char>::length(c.escaped));
  for (size_t i = 0; i < kLength; ++i) escaped += c.escaped;
  const std::string tail = ",\"Parameters\":[[\"P\",\"" + escaped + "\"]]}";
  ASSERT_GE(line.size(), tail.size());
  EXPECT_TRUE(line.ends_with(tail)) << line.substr(0, 300);
  EXPECT_EQ(line.rfind("{\"RequestID\":1,", 0), 0u) << line.substr(0, 300);
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ServeLogEscapesTest,
                         ::testing::Values(EscapeCase{"Delete", '\x7f', "\\u007f"},
                                           EscapeCase{"StartOfHeading", '\x01', "\\u0001"},
                                           EscapeCase{"Quote", '"', "\\\""},
                                           EscapeCase{"Plain", 'a', "a"}),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zorvanetic::testing
