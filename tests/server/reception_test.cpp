// Verify that requests are recognised by their end line in every accepted form, and announced again
// when more data comes for a held record.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

const std::string kHead =
    "ZorvanetVersion:1.0\r\nClientPort:7\r\nServerFunctionName:F\r\n"
    "ParameterName(1):P\r\nParameterValue(1):V\r\n";
const std::string kCompletion = "\r\nEOMflag:Yes\r\n";

struct EndLine {
  const char* name;
  std::string first_piece;
  bool complete;  // whether the first piece alone completes the request
};

void PrintTo(const EndLine& c, std::ostream* os) { *os << c.name; }

class EndLineTest : public ServerTest, public ::testing::WithParamInterface<EndLine> {};

// A first piece that does not complete the request is announced only once the
// completing piece has come, with both pieces joined.
TEST_P(EndLineTest, CompletesOnlyOnAnAcceptedEndLine) {
  const EndLine& end_line = GetParam();
  RecordRequests();
  RawConnection client = Connect();
  ASSERT_TRUE(client.Send(end_line.first_piece));
  if (end_line.complete) {
    ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
    EXPECT_EQ(streams_[0], end_line.first_piece);
  } else {
    ASSERT_TRUE(PumpUntil([&] { return HeldStream(1) == end_line.first_piece; }));
    EXPECT_TRUE(requests_.empty());
    ASSERT_TRUE(client.Send(kCompletion));
    ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
    EXPECT_EQ(streams_[0], end_line.first_piece + kCompletion);
  }
  EXPECT_EQ(requests_[0], 1);
  if (end_line.first_piece.starts_with(kHead)) {
    EXPECT_EQ(server().ServerFunctionName(1), "F");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, EndLineTest,
    ::testing::Values(EndLine{"AsWritten", kHead + "EOMflag:Yes\r\n", true},
                      EndLine{"LowerCase", kHead + "eomflag:yes\r\n", true},
                      EndLine{"UpperCaseOneBlank", kHead + "EOMFLAG: YES\r\n", true},
                      EndLine{"WithoutItsCrLf", kHead + "EOMflag:Yes", true},
                      EndLine{"NotLastLine", kHead + "EOMflag:Yes\r\nExtra:1\r\n", true},
                      EndLine{"TwoBlanks", kHead + "EOMflag:  Yes\r\n", false},
                      EndLine{"OtherValue", kHead + "EOMflag:No\r\n", false},
                      EndLine{"CutBeforeYes", kHead + "EOMflag:Ye", false},
                      EndLine{"FirstLine", "EOMflag:Yes\r\n", false},
                      EndLine{"NoLineBreakBefore", "ZorvanetVersion:1.0 EOMflag:Yes", false}),
    [](const auto& info) { return std::string(info.param.name); });

class ReceptionTest : public ServerTest {};

// The end line arrives before its CR LF and the host holds the answer: the CR LF
// raises FunctionRequested again, with the same RequestID, and one answer goes out.
TEST_F(ReceptionTest, MoreDataForAHeldRecordRaisesTheEventAgain) {
  RecordRequests();
  // RequestID is the host's own copy: changing it changes nothing in the control.
  server().FunctionRequested.Add([](int16_t& id) { id = 7; });
  RawConnection client = Connect();
  ASSERT_TRUE(client.Send(kHead + "EOMflag:Yes"));
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
  ASSERT_TRUE(client.Send("\r\n"));
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 2; }));
  EXPECT_EQ(requests_, (std::vector<int16_t>{1, 1}));
  EXPECT_EQ(streams_[1], kHead + "EOMflag:Yes\r\n");
  server().SetFunctionReturnMessage(1, "late");
  server().ReturnFunction(1);
  std::string answer = ReceiveUntil(client, "EOMflag:Yes\r\n");
  EXPECT_NE(answer.find("FunctionReturnMessage:late\r\n"), std::string::npos);
  EXPECT_EQ(answer.find("EOMflag:Yes\r\n"), answer.size() - 13);
}

// A piece after the answer finds no record: the box reports the collection's
// missing-key error, and the next connection is served normally.
TEST_F(ReceptionTest, DataAfterTheAnswerShowsTheBoxAndServingGoesOn) {
  AnswerAtOnce();
  RawConnection first = Connect();
  ASSERT_TRUE(first.Send(SimpleRequest("F", "A", "1")));
  ReceiveUntil(first, "EOMflag:Yes\r\n");
  ASSERT_TRUE(first.Send("more\r\n"));
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.boxes().empty(); }));
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].title, "Server DataArrival");
  EXPECT_EQ(boxes_.boxes()[0].text, "Errore n.5: Invalid procedure call or argument");

  RawConnection second = Connect();
  ASSERT_TRUE(second.Send(SimpleRequest("G", "B", "2")));
  std::string answer = ReceiveUntil(second, "EOMflag:Yes\r\n");
  EXPECT_NE(answer.find("ServerFunctionName:G\r\n"), std::string::npos);
  EXPECT_NE(answer.find("ParameterName(1):B\r\nParameterValue(1):2\r\n"), std::string::npos);
  EXPECT_EQ(requests_, (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(boxes_.boxes().size(), 1u);
}

// A request that goes over MaxMessageBytes is not kept: its connection is closed,
// the box names the size error, and the slot serves the next client.
TEST_F(ReceptionTest, OversizedRequestClosesItsConnection) {
  server().SetMaxMessageBytes(1000);
  AnswerAtOnce();
  RawConnection client = Connect();
  ASSERT_TRUE(client.Send("ZorvanetVersion:1.0\r\n" + std::string(600, 'x')));
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return HeldStream(1).size() > 600; }));
  ASSERT_TRUE(client.Send(std::string(600, 'y') + kCompletion));
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  EXPECT_TRUE(client.WaitPeerClosed());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].title, "Server DataArrival");
  EXPECT_EQ(boxes_.boxes()[0].text,
            ErrorBoxText(40050, DescribeError(ErrorCode::kMessageTooLarge)));
  EXPECT_TRUE(requests_.empty());
  EXPECT_THROW(server().ReceivedStream(1), Error);

  RawConnection next = Connect();
  ASSERT_TRUE(next.Send(SimpleRequest("F", "A", "1")));
  ReceiveUntil(next, "EOMflag:Yes\r\n");
  EXPECT_EQ(requests_, std::vector<int16_t>{1});
}

// The limit counts the text as stored: a request of exactly MaxMessageBytes, with a
// two-byte character split between two pieces, fits; one byte less does not.
TEST_F(ReceptionTest, SizeLimitCountsTheBytesOfASplitCharacterOnce) {
  const std::string request = SimpleRequest("Citt\xC3\xA0", "A", "1");
  const size_t split = request.find("\xC3\xA0") + 1;  // between the character's two bytes
  RecordRequests();
  for (size_t limit : {request.size(), request.size() - 1}) {
    SCOPED_TRACE(limit);
    const bool fits = limit >= request.size();
    requests_.clear();
    boxes_.clear();
    server().SetMaxMessageBytes(limit);
    RawConnection client = Connect();
    ASSERT_TRUE(client.Send(request.substr(0, split)));
    ASSERT_TRUE(PumpUntil([&] { return !HeldStream(1).empty(); }));
    ASSERT_TRUE(client.Send(request.substr(split)));
    if (fits) {
      ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
      EXPECT_EQ(server().ServerFunctionName(1), "Citt\xC3\xA0");
      EXPECT_TRUE(boxes_.boxes().empty());
      server().ReturnFunction(1);
    } else {
      ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
      EXPECT_TRUE(requests_.empty());
      ASSERT_EQ(boxes_.boxes().size(), 1u);
    }
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  }
}

// Bytes that are not UTF-8 are kept as Windows-1252 characters (0x80 as the three bytes of
// the euro sign), and the limit counts what is kept, not what came.
TEST_F(ReceptionTest, SizeLimitCountsTheTextAsStored) {
  const std::string request = SimpleRequest("F", "Blob", std::string(300, '\x80'));
  const size_t stored = request.size() + 2 * 300;
  RecordRequests();
  for (size_t limit : {stored, request.size() + 10}) {
    SCOPED_TRACE(limit);
    requests_.clear();
    boxes_.clear();
    server().SetMaxMessageBytes(limit);
    RawConnection client = Connect();
    ASSERT_TRUE(client.Send(request));
    if (limit == stored) {
      ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
      EXPECT_EQ(streams_.back().size(), stored);
      server().ReturnFunction(1);
    } else {
      ASSERT_TRUE(PumpUntil([&] { return !boxes_.boxes().empty(); }));
      EXPECT_EQ(server().OpenConnections(), 0);
      EXPECT_TRUE(requests_.empty());
      ASSERT_EQ(boxes_.boxes().size(), 1u);
      EXPECT_EQ(boxes_.boxes()[0].text,
                ErrorBoxText(40050, DescribeError(ErrorCode::kMessageTooLarge)));
    }
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  }
}

// Past the limit after its request was announced: the connection goes, but the
// record stays for the host's ReturnFunction, which then frees the slot.
TEST_F(ReceptionTest, OversizedDataAfterAnnouncementKeepsTheRecord) {
  server().SetMaxMessageBytes(1000);
  RecordRequests();
  RawConnection client = Connect();
  EXPECT_EQ(Announce(client, "held"), 1);
  ASSERT_TRUE(client.Send(std::string(1000, 'z')));
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 0; }));
  EXPECT_TRUE(client.WaitPeerClosed());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text,
            ErrorBoxText(40050, DescribeError(ErrorCode::kMessageTooLarge)));
  EXPECT_EQ(server().ServerFunctionName(1), "held");
  server().ReturnFunction(1);
  EXPECT_THROW(server().ServerFunctionName(1), Error);
  RawConnection next = Connect();
  EXPECT_EQ(Announce(next, "next"), 1);
}

// Two connections whose requests are held at the same time keep their own records.
TEST_F(ReceptionTest, ConcurrentRequestsKeepTheirOwnRecords) {
  RecordRequests();
  RawConnection a = Connect();
  RawConnection b = Connect();
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 2; }));
  ASSERT_TRUE(a.Send(SimpleRequest("FA", "Who", "a")));
  ASSERT_TRUE(b.Send(SimpleRequest("FB", "Who", "b")));
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 2; }));
  EXPECT_EQ(server().ServerFunctionName(1), "FA");
  EXPECT_EQ(server().ServerFunctionName(2), "FB");
  server().SetParameterValue(1, "Result", Variant("one"));
  EXPECT_EQ(server().GetParameterValue(2, "Result"), "");
  EXPECT_EQ(server().GetParameterValue(2, "Who"), "b");
  server().ReturnFunction(2);
  server().ReturnFunction(1);
  std::string answer_a = ReceiveUntil(a, "EOMflag:Yes\r\n");
  std::string answer_b = ReceiveUntil(b, "EOMflag:Yes\r\n");
  EXPECT_NE(answer_a.find("ParameterName(2):Result\r\nParameterValue(2):one\r\n"),
            std::string::npos);
  EXPECT_EQ(answer_b.find("Result"), std::string::npos);
  EXPECT_NE(answer_b.find("ParameterValue(1):b\r\n"), std::string::npos);
  EXPECT_NE(answer_a.find("ParameterValue(1):a\r\n"), std::string::npos);
}

// A host whose message box runs the loop may destroy the server while the parser's
// box is shown: the reception then ends without touching the server again.
TEST_F(ReceptionTest, ServerDestroyedInsideTheParserBoxIsLeftAlone) {
  RecordRequests();
  bool destroyed = false;
  platform::MessageBoxHandler recorder =
      platform::SetMessageBoxHandler([&](std::string_view, std::string_view title) {
        if (title != "Server ParseReceivedData" || destroyed) return;
        server_.reset();
        destroyed = true;
      });
  RawConnection client = Connect();
  ASSERT_TRUE(client.Send("ZorvanetVersion:1.0\r\nClientPort:abc" + kCompletion));
  EXPECT_TRUE(PumpUntil([&] { return destroyed; }));
  PumpFor(std::chrono::milliseconds(50));
  platform::SetMessageBoxHandler(std::move(recorder));
  EXPECT_TRUE(requests_.empty());
  EXPECT_TRUE(client.WaitPeerClosed());
}

}  // namespace
}  // namespace zorvanetic::testing
