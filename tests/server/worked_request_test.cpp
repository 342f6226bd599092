// Verify that the worked request, sent by a raw client in one or many pieces, gets the worked
// answer byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

// Builds the expected answer around the two parts that change between runs, the port and the host
// name. `parameter_lines` goes in verbatim, so it must hold complete lines that each end with CR
// LF.
std::string WorkedAnswer(uint16_t server_port, std::string_view parameter_lines) {
  std::string text =
      "ZorvanetVersion:1.0\r\n"
      "ClientAddress:192.0.2.20\r\n"
      "ClientPort:1055\r\n"
      "ClientHostName:WS01\r\n"
      "ClientApplicationName:Orders\r\n";
  text += "ServerPort:" + std::to_string(server_port) + "\r\n";
  text += "ServerHostName:" + HostName() + "\r\n";
  text +=
      "ServerApplicationName:Stock\r\n"
      "ServerFunctionName:GetPrice\r\n"
      "FunctionReturnMessage:OK\r\n";
  text += parameter_lines;
  text += "EOMflag:Yes\r\n";
  return text;
}

// Splits `text` into pieces of at most `size` bytes, the end line with its CR LF
// last, so that the piece completing the request is the last one.
std::vector<std::string> Pieces(const std::string& text, size_t size) {
  // The end line is 13 bytes, so `text` must end with it or the cut lands in the wrong place. With
  // a body of 20 bytes and `size` 7 the pieces are 7, 7, 6 and then the 13-byte end line. `size`
  // must be above 0, or the loop would never advance.
  const size_t body = text.size() - std::string_view("EOMflag:Yes\r\n").size();
  std::vector<std::string> pieces;
  for (size_t at = 0; at < body; at += size)
    pieces.push_back(text.substr(at, std::min(size, body - at)));
  pieces.push_back(text.substr(body));
  return pieces;
}

struct Delivery {
  const char* name;
  const char* host;
  size_t piece_size;  // 0: the whole request in one piece
};

void PrintTo(const Delivery& c, std::ostream* os) { *os << c.name; }

class WorkedRequestTest : public ServerTest, public ::testing::WithParamInterface<Delivery> {};

TEST_P(WorkedRequestTest, AnswersWithTheWorkedAnswer) {
  const Delivery& delivery = GetParam();
  const std::string request = WorkedRequest();
  // Filled inside the handler, while the request's values are still there, and checked once the
  // client is done.
  std::string seen_function, seen_note, seen_address, seen_app;
  int32_t seen_port = 0;
  RecordRequests([&](int16_t id) {
    seen_function = server().ServerFunctionName(id);
    seen_note = server().GetParameterValue(id, "Note");
    seen_address = server().ServerAddress(id);
    seen_app = server().ClientApplicationName(id);
    seen_port = server().ClientPort(id);
    // Must come after Note is read and before Price is set. Without it Price would follow the
    // request's parameters and go out as number 4 instead of 1.
    server().ClearParameters(id);
    server().SetParameterValue(id, "Price", Variant("12.50"));
    server().SetFunctionReturnMessage(id, "OK");
    server().ReturnFunction(id);
  });

  std::string answer;
  // A failing ASSERT_TRUE in here leaves only the lambda, not the test. `answer` then stays empty
  // and the comparison below fails as well.
  RunPeer([&] {
    RawConnection client;
    ASSERT_TRUE(client.Connect(delivery.host, port_));
    const std::vector<std::string> pieces = delivery.piece_size == 0
                                                ? std::vector<std::string>{request}
                                                : Pieces(request, delivery.piece_size);
    for (const std::string& piece : pieces) {
      ASSERT_TRUE(client.Send(piece));
      // TCP may join sends that follow each other closely; the pause gives the server a chance to
      // read each piece by itself.
      if (pieces.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    answer = client.ReceiveUntil("EOMflag:Yes\r\n");
  });

  EXPECT_EQ(answer, WorkedAnswer(port_, "ParameterName(1):Price\r\nParameterValue(1):12.50\r\n"));
  // An ASSERT, so that the test ends before `streams_[0]` is indexed if no request was recorded.
  ASSERT_EQ(requests_, std::vector<int16_t>{1});
  EXPECT_EQ(streams_[0], request);
  EXPECT_EQ(seen_function, "GetPrice");
  // On the wire this line break is written %10%13, as the expected answer of the echo test shows;
  // the host gets it as CR LF.
  EXPECT_EQ(seen_note, "two\r\nlines");
  EXPECT_EQ(seen_address, "192.0.2.10");
  EXPECT_EQ(seen_app, "Orders");
  EXPECT_EQ(seen_port, 1055);
  EXPECT_TRUE(boxes_.boxes().empty());
}

// The small sizes break the body in the middle of names and values, and size 1 also parts each CR
// from its LF there. The lambda supplies the test names, which must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Deliveries, WorkedRequestTest,
                         ::testing::Values(Delivery{"OnePieceIPv4", "127.0.0.1", 0},
                                           Delivery{"OnePieceIPv6", "::1", 0},
                                           Delivery{"PiecesOf7Bytes", "127.0.0.1", 7},
                                           Delivery{"ByteByByte", "127.0.0.1", 1},
                                           Delivery{"PiecesOf100Bytes", "::1", 100}),
                         [](const auto& info) { return std::string(info.param.name); });

class WorkedRequestEchoTest : public ServerTest {};

// A host that adds its result without ClearParameters sends the request's parameters first.
TEST_F(WorkedRequestEchoTest, KeepsTheRequestParametersBeforeTheResult) {
  RecordRequests([&](int16_t id) {
    server().SetParameterValue(id, "Price", Variant("12.50"));
    server().SetFunctionReturnMessage(id, "OK");
    server().ReturnFunction(id);
  });
  std::string answer;
  RunPeer([&] {
    RawConnection client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port_));
    ASSERT_TRUE(client.Send(WorkedRequest()));
    answer = client.ReceiveUntil("EOMflag:Yes\r\n");
  });
  // Price takes the next number after the three parameters of the request, and the line break in
  // Note is written in its escaped form again.
  EXPECT_EQ(answer, WorkedAnswer(port_,
                                 "ParameterName(1):Item\r\nParameterValue(1):A-100\r\n"
                                 "ParameterName(2):Qty\r\nParameterValue(2):3\r\n"
                                 "ParameterName(3):Note\r\nParameterValue(3):two%10%13lines\r\n"
                                 "ParameterName(4):Price\r\nParameterValue(4):12.50\r\n"));
}

// The slot stays taken until the client closes, then is free again.
TEST_F(WorkedRequestEchoTest, SlotFreesWhenTheClientCloses) {
  AnswerAtOnce();
  RawConnection client = Connect();
  ASSERT_TRUE(client.Send(WorkedRequest()));
  ReceiveUntil(client, "EOMflag:Yes\r\n");
  // Sending the answer does not end the connection, so the count is still 1 here.
  EXPECT_EQ(server().OpenConnections(), 1);
  client.Close();
  EXPECT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
}

}  // namespace
}  // namespace zorvanetic::testing
