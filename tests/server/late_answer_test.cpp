// Verify that a request whose answer waits keeps every value right when more lines for it arrive
// before the host answers, and that the answer then echoes what a parse of the whole text holds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

const std::string kHead =
    "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:7\r\nClientHostName:raw\r\n"
    "ClientApplicationName:Test\r\nServerAddress:127.0.0.1\r\nServerApplicationName:App\r\n"
    "ServerFunctionName:F\r\n";

std::string Parameter(int number, const std::string& name, const std::string& value) {
  const std::string n = std::to_string(number);
  return "ParameterName(" + n + "):" + name + "\r\nParameterValue(" + n + "):" + value + "\r\n";
}

struct MoreLines {
  const char* name;
  std::string first;                // the parameters of the announced request
  std::vector<std::string> pieces;  // sent one at a time while the answer waits
  std::string echoed;               // the parameter lines of the answer
};

void PrintTo(const MoreLines& c, std::ostream* os) { *os << c.name; }

const std::string kLongA(40, 'a');
const std::string kLongB(50, 'b');
const std::string kLongC(17, 'c');

class LateAnswerTest : public ServerTest, public ::testing::WithParamInterface<MoreLines> {};

TEST_P(LateAnswerTest, MoreLinesBeforeTheAnswerKeepEveryValue) {
  const MoreLines& c = GetParam();
  RecordRequests();  // the host answers later, after its handler returned
  RawConnection client = Connect();
  ASSERT_TRUE(client.Send(kHead + c.first + "EOMflag:Yes\r\n"));
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
  for (const std::string& piece : c.pieces) {
    const size_t before = requests_.size();
    ASSERT_TRUE(client.Send(piece));
    // Nothing reads a value in between: every one is still where the text holds it.
    ASSERT_TRUE(PumpUntil([&] { return requests_.size() == before + 1; }));
  }
  EXPECT_EQ(requests_, std::vector<int16_t>(c.pieces.size() + 1, 1));
  server().SetFunctionReturnMessage(1, "late");
  server().ReturnFunction(1);
  const std::string answer = ReceiveUntil(client, "EOMflag:Yes\r\n");
  const std::string head =
      "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:7\r\n"
      "ClientHostName:raw\r\nClientApplicationName:Test\r\nServerPort:" +
      std::to_string(port_) + "\r\nServerHostName:" + HostName() +
      "\r\nServerApplicationName:App\r\nServerFunctionName:F\r\n"
      "FunctionReturnMessage:late\r\n";
  EXPECT_EQ(answer, head + c.echoed + "EOMflag:Yes\r\n");
  EXPECT_TRUE(boxes_.boxes().empty());

  // The server goes on serving.
  AnswerAtOnce();
  RawConnection next = Connect();
  ASSERT_TRUE(next.Send(SimpleRequest("G", "B", "2")));
  EXPECT_NE(ReceiveUntil(next, "EOMflag:Yes\r\n").find("ServerFunctionName:G\r\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateAnswerTest,
    ::testing::Values(
        // The empty-named long value is overwritten by the next, again empty-named and long.
        MoreLines{"EmptyNamedLongThenEmptyNamedLong",
                  Parameter(1, "", kLongA),
                  {Parameter(2, "", kLongB)},
                  Parameter(1, "", kLongB)},
        MoreLines{"EmptyNamedLongThenNamedLong",
                  Parameter(1, "", kLongA),
                  {Parameter(2, "Q", kLongB)},
                  Parameter(1, "Q", kLongB)},
        MoreLines{"EmptyNamedLongThenTwoMoreOneAtATime",
                  Parameter(1, "", kLongA),
                  {Parameter(2, "", kLongB), Parameter(3, "", kLongC)},
                  Parameter(1, "", kLongC)},
        MoreLines{"EmptyNamedLongThenShort",
                  Parameter(1, "", kLongA),
                  {Parameter(2, "", "short")},
                  Parameter(1, "", "short")},
        MoreLines{"NamedLongThenEmptyNamedLong",
                  Parameter(1, "P", kLongA),
                  {Parameter(2, "", kLongB)},
                  Parameter(1, "P", kLongA) + Parameter(2, "", kLongB)},
        MoreLines{"EmptyNamedLongThenTheNameAndValueApart",
                  Parameter(1, "", kLongA),
                  {"ParameterName(2):\r\n", "ParameterValue(2):" + kLongB + "\r\n"},
                  Parameter(1, "", kLongB)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvanetic::testing
