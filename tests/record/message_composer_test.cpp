// Verify that the composers write requests and answers byte for byte and fail as callers expect.
#include "zorvanetic/record/message_composer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_owners.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic {
namespace {

using testing::kWorkedAnswer;
using testing::kWorkedRequest;

// The three socket members the request composer reads, as callbacks that record
// the order of the reads and can fail any one of them.
struct RecordingEndpoint {
  // A member is added before its failure is decided, so a read that throws is counted here too.
  std::vector<std::string> reads;
  // The member whose read throws. Left empty it matches none of the three names, so every read
  // succeeds.
  std::string fail;

  // The callbacks capture this, so the endpoint they form must not be used after this object is
  // gone or has moved. Each test keeps the object as a local for the whole call.
  LocalEndpoint Endpoint() {
    return {[this] { return Read("LocalIP", "192.0.2.20"); },
            [this] { return std::stoi(Read("LocalPort", "1055")); },
            [this] { return Read("LocalHostName", "WS01"); }};
  }
  std::string Read(const std::string& member, const std::string& value) {
    reads.push_back(member);
    if (member == fail) throw Error(ErrorCode::kTypeMismatch);
    return value;
  }
};

// Covers a text, a number and a text with a line break. The CR LF in Note would end its value line
// if it were written raw, so it travels as %10%13.
ParameterList WorkedRequestParameters() {
  ParameterList params;
  params.SetParameterValue("Item", Variant("A-100"));
  params.SetParameterValue("Qty", Variant(int32_t{3}));
  params.SetParameterValue("Note", Variant("two\r\nlines"));
  return params;
}

// The order is client application, server address, listening port, server application, function.
// The client's own address, port and host name are absent because they come from the endpoint.
const RequestFields kWorkedFields{"Orders", "192.0.2.10", 5000, "Stock", "GetPrice"};

TEST(ComposeRequest, WritesTheWorkedRequest) {
  RecordingEndpoint socket;
  // Starting from a filled string shows that the composer replaces the caller's text instead of
  // appending to it.
  std::string out = "old text is replaced";
  ComposeRequest(out, kWorkedFields, WorkedRequestParameters(), socket.Endpoint());
  EXPECT_EQ(out, kWorkedRequest);
  // The read order is fixed as well as the text, because a failing read decides how much of the
  // message already stands in the output.
  EXPECT_EQ(socket.reads, (std::vector<std::string>{"LocalIP", "LocalPort", "LocalHostName"}));
}

TEST(ComposeRequest, KeepsThePartBuiltBeforeAFailure) {
  struct Case {
    const char* failing;
    std::string built;
    size_t reads;
  };
  // Each case fails one read later than the one before, so the output grows by one line. A failing
  // LocalPort is the second read and leaves the version and address lines.
  const Case cases[] = {
      {"LocalIP", "ZorvanetVersion:1.0\r\n", 1},
      {"LocalPort", "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\n", 2},
      {"LocalHostName", "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\n",
       3},
  };
  for (const Case& c : cases) {
    RecordingEndpoint socket;
    socket.fail = c.failing;
    std::string out;
    EXPECT_THROW(ComposeRequest(out, kWorkedFields, WorkedRequestParameters(), socket.Endpoint()),
                 Error)
        << c.failing;
    // The composer writes straight into the caller's string, so after an error it holds whole
    // lines up to the failed read and must not be taken for a message.
    EXPECT_EQ(out, c.built) << c.failing;
    EXPECT_EQ(socket.reads.size(), c.reads) << c.failing;
  }
}

TEST(ComposeRequest, EmptyListSendsOnePairOfEmptyLines) {
  RecordingEndpoint socket;
  std::string out;
  // The empty braces give empty texts and port 0. A list without parameters still yields a pair
  // numbered 1, so a request has at least one parameter pair.
  ComposeRequest(out, {}, ParameterList(), socket.Endpoint());
  EXPECT_EQ(out,
            "ZorvanetVersion:1.0\r\nClientAddress:192.0.2.20\r\nClientPort:1055\r\n"
            "ClientHostName:WS01\r\nClientApplicationName:\r\nServerAddress:\r\n"
            "ServerListeningPort:0\r\nServerApplicationName:\r\nServerFunctionName:\r\n"
            "ParameterName(1):\r\nParameterValue(1):\r\nEOMflag:Yes\r\n");
}

TEST(ComposeRequest, WritesTextValuesUnchanged) {
  RecordingEndpoint socket;
  std::string out;
  RequestFields fields{" Ünïcödé ", "::1", -7, "Città", "😀"};
  ParameterList params;
  // A lone CR and a lone LF pass through as they are; only the two together are escaped. The outer
  // blanks of name and value stay too.
  params.SetParameterValue(" a b ", Variant(" x\ry\nz "));
  ComposeRequest(out, fields, params, socket.Endpoint());
  // Searching from the preceding CR LF to the closing one pins the whole line, so a trimmed blank
  // would make the search fail.
  EXPECT_NE(out.find("\r\nClientApplicationName: Ünïcödé \r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\nServerListeningPort:-7\r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\nServerFunctionName:😀\r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\nParameterName(1): a b \r\nParameterValue(1): x\ry\nz \r\n"),
            std::string::npos);
}

TEST(PrepareMessage, WritesTheWorkedAnswer) {
  RPCDataClass record;
  record.SetReceivedStream(kWorkedRequest);
  record.ParseReceivedData();
  // Parsing filled the list with the request's three parameters. Clearing it lets Price take
  // number 1, while the client fields and function name stay and are echoed in the answer.
  record.ClearParameters();
  record.SetParameterValue("Price", Variant("12.50"));
  record.SetFunctionReturnMessage("OK");
  EXPECT_EQ(record.PrepareMessage(Variant(int32_t{5000}), Variant("SRV1")), kWorkedAnswer);
}

TEST(PrepareMessage, WithoutClearingSendsTheRequestParametersFirst) {
  RPCDataClass record;
  record.SetReceivedStream(kWorkedRequest);
  record.ParseReceivedData();
  record.SetParameterValue("Price", Variant("12.50"));
  const std::string answer = record.PrepareMessage(Variant(int32_t{5000}), Variant("SRV1"));
  // Price is appended as column 4 behind the parsed columns. Note was unescaped by the parser, so
  // its line break has to be escaped again here.
  EXPECT_NE(answer.find("ParameterName(1):Item\r\nParameterValue(1):A-100\r\n"
                        "ParameterName(2):Qty\r\nParameterValue(2):3\r\n"
                        "ParameterName(3):Note\r\nParameterValue(3):two%10%13lines\r\n"
                        "ParameterName(4):Price\r\nParameterValue(4):12.50\r\nEOMflag:Yes\r\n"),
            std::string::npos);
}

TEST(PrepareMessage, NewRecordGivesThirteenLines) {
  RPCDataClass record;
  // Ten header lines, one empty parameter pair and the end line make the thirteen.
  EXPECT_EQ(record.PrepareMessage(Variant(int32_t{0}), Variant("")),
            "ZorvanetVersion:1.0\r\nClientAddress:\r\nClientPort:0\r\nClientHostName:\r\n"
            "ClientApplicationName:\r\nServerPort:0\r\nServerHostName:\r\n"
            "ServerApplicationName:\r\nServerFunctionName:\r\nFunctionReturnMessage:\r\n"
            "ParameterName(1):\r\nParameterValue(1):\r\nEOMflag:Yes\r\n");
}

TEST(PrepareMessage, WritesANegativeClientPort) {
  RPCDataClass record;
  record.SetReceivedStream("ZorvanetVersion:1.0\r\nClientPort:-1\r\nEOMflag:Yes\r\n");
  record.ParseReceivedData();
  ASSERT_EQ(record.ClientPort(), -1);
  EXPECT_NE(record.PrepareMessage(Variant(int32_t{1}), Variant("h")).find("\r\nClientPort:-1\r\n"),
            std::string::npos);
}

TEST(PrepareMessage, ComposingTwiceGivesTheSameTextAndChangesNothing) {
  RPCDataClass record;
  record.SetReceivedStream(kWorkedRequest);
  record.ParseReceivedData();
  record.SetFunctionReturnMessage("OK, second line");
  TextArray before;
  record.GetParametersList(before);
  const std::string first = record.PrepareMessage(Variant(int32_t{5000}), Variant("SRV1"));
  EXPECT_EQ(record.PrepareMessage(Variant(int32_t{5000}), Variant("SRV1")), first);
  TextArray after;
  record.GetParametersList(after);
  // Escaping has to work on copies: if it changed the stored list, Note would hold %10%13
  // afterwards instead of its line break.
  EXPECT_EQ(after, before);
  EXPECT_EQ(record.FunctionReturnMessage(), "OK, second line");
  EXPECT_EQ(record.ReceivedStream(), kWorkedRequest);
}

TEST(PrepareMessage, PortAndHostNameGoThroughTheTextForm) {
  struct Case {
    Variant port;
    Variant host;
    std::string port_line;
    std::string host_line;
  };
  // Integers of either width and texts are accepted for both arguments, and an Empty or Null value
  // gives an empty line instead of an error.
  const Case cases[] = {
      {Variant(int16_t{80}), Variant("SRV1"), "ServerPort:80", "ServerHostName:SRV1"},
      {Variant("5000"), Variant(int32_t{7}), "ServerPort:5000", "ServerHostName:7"},
      {Variant(), Variant::Null(), "ServerPort:", "ServerHostName:"},
  };
  for (const Case& c : cases) {
    RPCDataClass record;
    const std::string answer = record.PrepareMessage(c.port, c.host);
    EXPECT_NE(answer.find("\r\n" + c.port_line + "\r\n" + c.host_line + "\r\n"), std::string::npos)
        << c.port_line;
  }
}

TEST(PrepareMessage, FailsForValuesWithoutATextForm) {
  RPCDataClass record;
  const Variant no_text(ErrorValue{448});
  // The value without a text form is tried in each position, with a valid partner, so neither
  // argument can hide the failure of the other.
  for (auto [port, host] : {std::pair{no_text, Variant("h")}, std::pair{Variant(1), no_text}}) {
    try {
      record.PrepareMessage(port, host);
      // Without this a call that returns normally would skip the catch block and the test would
      // pass.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 13);
    }
  }
}

TEST(Composers, FailAtTheParameterLimit) {
  auto numbered = [](int32_t count) {
    TextArray table = TextArray::Make2D(2, count);
    for (int32_t c = 1; c <= count; ++c)
      table.At(1, c) = std::string("P").append(std::to_string(c));
    ParameterList params;
    params.SetParametersList(table);
    return params;
  };
  const ParameterList fits = numbered(ParameterList::kMaxColumns - 1);
  const ParameterList full = numbered(ParameterList::kMaxColumns);
  RecordingEndpoint socket;
  std::string out;
  ComposeRequest(out, kWorkedFields, fits, socket.Endpoint());
  EXPECT_NE(
      out.find("\r\nParameterName(32766):P32766\r\nParameterValue(32766):\r\nEOMflag:Yes\r\n"),
      std::string::npos);

  // With 32767 columns every column is written, then the counter overflows.
  try {
    ComposeRequest(out, kWorkedFields, full, socket.Endpoint());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 6);
  }
  const std::string tail = "\r\nParameterName(32767):P32767\r\nParameterValue(32767):\r\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);

  AnswerFields answer;
  try {
    ComposeAnswer(answer, full, Variant(1), Variant("h"));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 6);
  }
}

}  // namespace
}  // namespace zorvanetic
