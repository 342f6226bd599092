// Verify that the per-connection members reach the slot's record, fail with the collection's
// missing-key error otherwise, and that the control keeps its size and port.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/server_fixture.h"

namespace zorvanetic::testing {
namespace {

// One per-connection member behind a common signature; results are dropped, since these tests ask
// only whether the call throws.
struct Member {
  const char* name;
  std::function<void(RpcServerMU&, int16_t)> call;
};

// The setter arguments are valid ones, so an error can come only from the index. A member left out
// here escapes the missing-key checks.
std::vector<Member> AllMembers() {
  return {
      {"ServerAddress", [](RpcServerMU& s, int16_t i) { s.ServerAddress(i); }},
      {"ClientAddress", [](RpcServerMU& s, int16_t i) { s.ClientAddress(i); }},
      {"ClientPort", [](RpcServerMU& s, int16_t i) { s.ClientPort(i); }},
      {"ClientHostName", [](RpcServerMU& s, int16_t i) { s.ClientHostName(i); }},
      {"ServerApplicationName", [](RpcServerMU& s, int16_t i) { s.ServerApplicationName(i); }},
      {"SetServerApplicationName",
       [](RpcServerMU& s, int16_t i) { s.SetServerApplicationName(i, "x"); }},
      {"ClientApplicationName", [](RpcServerMU& s, int16_t i) { s.ClientApplicationName(i); }},
      {"ServerFunctionName", [](RpcServerMU& s, int16_t i) { s.ServerFunctionName(i); }},
      {"SetServerFunctionName", [](RpcServerMU& s, int16_t i) { s.SetServerFunctionName(i, "x"); }},
      {"FunctionReturnMessage", [](RpcServerMU& s, int16_t i) { s.FunctionReturnMessage(i); }},
      {"SetFunctionReturnMessage",
       [](RpcServerMU& s, int16_t i) { s.SetFunctionReturnMessage(i, "x"); }},
      {"ReceivedStream", [](RpcServerMU& s, int16_t i) { s.ReceivedStream(i); }},
      {"ClearParameters", [](RpcServerMU& s, int16_t i) { s.ClearParameters(i); }},
      {"SetParameterValue",
       [](RpcServerMU& s, int16_t i) { s.SetParameterValue(i, "a", Variant("b")); }},
      {"GetParameterValue", [](RpcServerMU& s, int16_t i) { s.GetParameterValue(i, "a"); }},
      {"GetParametersList",
       [](RpcServerMU& s, int16_t i) {
         TextArray list;
         s.GetParametersList(i, list);
       }},
      {"SetParametersList",
       [](RpcServerMU& s, int16_t i) { s.SetParametersList(i, TextArray::Make2D(2, 1)); }},
  };
}

void ExpectMissingKey(RpcServerMU& server, int16_t index) {
  for (const Member& member : AllMembers()) {
    SCOPED_TRACE(std::string(member.name) + " with Index " + std::to_string(index));
    try {
      member.call(server, index);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // Refused setter text raises number 5 too, so the number alone doesn't prove that the record
      // was missing.
      EXPECT_EQ(e.Number(), 5);
      EXPECT_EQ(e.Description(), "Invalid procedure call or argument");
    }
  }
}

class AccessorsTest : public ServerTest {};

TEST_F(AccessorsTest, EveryMemberFailsWithoutAHeldRecord) {
  RpcServerMU fresh(loop_);
  // Slot 1 is in range but has no connection, 0 and -3 lie below the first slot, and 32767 is the
  // highest int16_t.
  for (int16_t index : {int16_t{1}, int16_t{0}, int16_t{-3}, int16_t{32767}}) {
    ExpectMissingKey(fresh, index);
  }
}

TEST_F(AccessorsTest, EveryMemberFailsAfterReturnFunction) {
  RecordRequests();
  RawConnection client = Connect();
  EXPECT_EQ(Announce(client, "F"), 1);
  // Calling them all while the record is held shows that the later failures come from
  // ReturnFunction and not from the members themselves.
  for (const Member& member : AllMembers()) {
    SCOPED_TRACE(member.name);
    EXPECT_NO_THROW(member.call(server(), 1));
  }
  // Nothing is pumped between this and the check, so the record must be gone as soon as
  // ReturnFunction returns.
  server().ReturnFunction(1);
  ExpectMissingKey(server(), 1);
}

// A connection that has sent nothing has its record all the same, from its acceptance:
// the members read the fresh record's defaults and ReturnFunction answers from it.
TEST_F(AccessorsTest, AConnectionThatSentNothingHasAFreshRecord) {
  RawConnection client = Connect();
  // The client's connect can finish before the server accepts, so the loop runs until the slot is
  // open.
  ASSERT_TRUE(PumpUntil([&] { return server().OpenConnections() == 1; }));
  EXPECT_EQ(server().ClientAddress(1), "");
  EXPECT_EQ(server().ClientPort(1), 0);
  EXPECT_EQ(server().ReceivedStream(1), "");
  // These calls change names, message and parameters, but none of them sets the client's address
  // or port, so the answer below still shows them empty and 0.
  for (const Member& member : AllMembers()) {
    SCOPED_TRACE(member.name);
    EXPECT_NO_THROW(member.call(server(), 1));
  }
  server().ReturnFunction(1);
  const std::string answer = ReceiveUntil(client, "EOMflag:Yes\r\n");
  EXPECT_NE(answer.find("\r\nClientAddress:\r\nClientPort:0\r\n"), std::string::npos) << answer;
  ExpectMissingKey(server(), 1);
}

// Reads give the record's state at the moment: empty fields and the empty list
// before the request is complete, the parsed request afterwards.
TEST_F(AccessorsTest, ReadsFollowTheRecord) {
  RecordRequests();
  RawConnection client = Connect();
  ASSERT_TRUE(client.Send("ZorvanetVersion:1.0\r\n"));
  // Waiting for exactly this piece pins the reads below to a half-received request: the fields are
  // filled once the end line has come, so they are still at their defaults.
  ASSERT_TRUE(PumpUntil([&] { return HeldStream(1) == "ZorvanetVersion:1.0\r\n"; }));
  EXPECT_EQ(server().ServerFunctionName(1), "");
  EXPECT_EQ(server().ClientPort(1), 0);
  TextArray list;
  server().GetParametersList(1, list);
  ASSERT_EQ(list.Dimensions(), 2u);
  // Dimension 1 is name and value, dimension 2 the parameter number, both counted from 1.
  EXPECT_EQ(list.UpperBound(1), 2);
  EXPECT_EQ(list.UpperBound(2), 1);
  EXPECT_EQ(list.At(1, 1), "");

  ASSERT_TRUE(client.Send(
      "ClientAddress: 10.1.2.3 \r\nClientPort:-1\r\nClientHostName:H\r\n"
      "ClientApplicationName:C\r\nServerAddress:S\r\nServerApplicationName:A\r\n"
      "ServerFunctionName:F\r\nParameterName(1): n \r\nParameterValue(1): v \r\nEOMflag:Yes"));
  // The end line counts without a closing CR LF, so this request is complete.
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
  EXPECT_EQ(server().ClientAddress(1), "10.1.2.3");
  EXPECT_EQ(server().ClientPort(1), -1);
  EXPECT_EQ(server().ClientHostName(1), "H");
  EXPECT_EQ(server().ClientApplicationName(1), "C");
  EXPECT_EQ(server().ServerAddress(1), "S");
  EXPECT_EQ(server().ServerApplicationName(1), "A");
  // Blanks around a header field are stripped, but parameter names and values keep theirs. The
  // name is held as " n ", yet "n" finds it, so lookup disregards outer blanks.
  EXPECT_EQ(server().GetParameterValue(1, "n"), " v ");
  server().GetParametersList(1, list);
  EXPECT_EQ(list.At(1, 1), " n ");
  EXPECT_EQ(list.At(2, 1), " v ");

  server().SetServerApplicationName(1, "A2");
  server().SetServerFunctionName(1, "F2");
  server().SetFunctionReturnMessage(1, "M");
  TextArray results = TextArray::Make2D(2, 2);
  results.At(1, 1) = "r1";
  results.At(2, 1) = "1";
  results.At(1, 2) = "r2";
  results.At(2, 2) = "2";
  // Replaces the whole list, so the request's " n " is missing from the answer and r1 takes number
  // 1.
  server().SetParametersList(1, results);
  server().ReturnFunction(1);
  std::string answer = ReceiveUntil(client, "EOMflag:Yes\r\n");
  EXPECT_NE(answer.find("ClientAddress:10.1.2.3\r\nClientPort:-1\r\nClientHostName:H\r\n"
                        "ClientApplicationName:C\r\n"),
            std::string::npos);
  // Checked apart from the client lines because the server's port and host name come between them
  // and vary with the run.
  EXPECT_NE(answer.find("ServerApplicationName:A2\r\nServerFunctionName:F2\r\n"
                        "FunctionReturnMessage:M\r\nParameterName(1):r1\r\nParameterValue(1):1\r\n"
                        "ParameterName(2):r2\r\nParameterValue(2):2\r\nEOMflag:Yes\r\n"),
            std::string::npos);
}

// The host's setters refuse text that would end an answer line early; the answer then goes
// out as the record held it before.
TEST_F(AccessorsTest, SettersRefuseLineBreaksAndTheAnswerStaysWhole) {
  RecordRequests();
  RawConnection client = Connect();
  ASSERT_EQ(Announce(client, "F"), 1);
  server().SetFunctionReturnMessage(1, "OK");
  // Taken into a field, this would put an end line inside the answer, and the client would stop
  // reading there.
  const std::string injected = "X\r\nEOMflag:Yes";
  // A lone CR or LF is refused as well as the pair, and parameter names are checked in both the
  // single and the list form.
  const std::function<void()> refused[] = {
      [&] { server().SetServerApplicationName(1, injected); },
      [&] { server().SetServerFunctionName(1, "a\nb"); },
      [&] { server().SetFunctionReturnMessage(1, "a\rb"); },
      [&] { server().SetParameterValue(1, injected, Variant("v")); },
      [&] {
        TextArray list = TextArray::Make2D(2, 1);
        list.At(1, 1) = injected;
        server().SetParametersList(1, list);
      },
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    SCOPED_TRACE(i);
    try {
      refused[i]();
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 5);
    }
  }
  server().ReturnFunction(1);
  const std::string answer = ReceiveUntil(client, "EOMflag:Yes\r\n");
  // App, F, OK and P are the values from before the refusals: a refused setter changes nothing,
  // and a refused list leaves the old one in place.
  EXPECT_NE(answer.find("\r\nServerApplicationName:App\r\nServerFunctionName:F\r\n"
                        "FunctionReturnMessage:OK\r\nParameterName(1):P\r\n"
                        "ParameterValue(1):F\r\nEOMflag:Yes\r\n"),
            std::string::npos)
      << answer;
}

// A parse failure shows the parser's own box, and FunctionRequested is raised all the same.
TEST_F(AccessorsTest, ParserFailureStillAnnouncesTheRequest) {
  RecordRequests();
  RawConnection client = Connect();
  ASSERT_TRUE(
      client.Send("ZorvanetVersion:1.0\r\nClientAddress:X\r\nServerFunctionName:F\r\nEOMflag:Yes"));
  ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].title, "Server ParseReceivedData");
  EXPECT_EQ(boxes_.boxes()[0].text.rfind("Errore n.13: ", 0), 0u);
  // ClientPort is missing, and its empty text fails to convert. ClientAddress comes before it in
  // the key order and is written; ServerFunctionName comes after it and is not reached.
  EXPECT_EQ(server().ClientAddress(1), "X");
  EXPECT_EQ(server().ServerFunctionName(1), "");
}

class ControlTest : public ::testing::Test {
 protected:
  platform::EventLoop loop_;
};

TEST_F(ControlTest, NewControlIsIdleAndKeepsItsSize) {
  RpcServerMU server(loop_);
  EXPECT_EQ(server.ServerListeningPort(), 0);
  EXPECT_EQ(server.BoundPort(), 0);
  EXPECT_EQ(server.OpenConnections(), 0);
  EXPECT_EQ(server.SlotCeiling(), 32767);
  EXPECT_EQ(server.Width(), 450);
  EXPECT_EQ(server.Height(), 450);
  for (auto [w, h] : {std::pair{100, 100}, std::pair{9000, 450}, std::pair{0, 0}}) {
    server.ContainerResize(w, h);
    EXPECT_EQ(server.Width(), 450);
    EXPECT_EQ(server.Height(), 450);
  }
  // Stored without a range check; a bad port shows up only when WaitRequest tries to use it.
  server.SetServerListeningPort(-5);
  EXPECT_EQ(server.ServerListeningPort(), -5);
}

// WaitRequest's socket failure is the listener's own, unchanged; nothing else moves.
TEST_F(ControlTest, WaitRequestFailureReachesTheHostUnchanged) {
  RpcServerMU first(loop_);
  // Port 0 lets the system pick a free one, which BoundPort then reports.
  first.WaitRequest();
  const int32_t taken = first.BoundPort();
  ASSERT_NE(taken, 0);
  // Three ways to fail: a port in use, one above 65535 and a negative one.
  for (int32_t port : {taken, 70000, -1}) {
    SCOPED_TRACE(port);
    // A bare socket goes through the same steps to supply the expected error, so the test depends
    // on no particular number or text.
    platform::Socket bare(loop_);
    int32_t expected_number = 0;
    std::string expected_text;
    try {
      bare.SetLocalPort(port);
      bare.Listen();
    } catch (const Error& e) {
      expected_number = e.Number();
      expected_text = e.Description();
    }
    // Without a failure here the comparison below would prove nothing.
    ASSERT_NE(expected_number, 0);
    RpcServerMU second(loop_);
    second.SetServerListeningPort(port);
    try {
      second.WaitRequest();
      ADD_FAILURE() << "WaitRequest did not fail";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), expected_number);
      EXPECT_EQ(e.Description(), expected_text);
    }
    EXPECT_EQ(second.ServerListeningPort(), port);
  }
  // The failed attempts leave the first listener on its port.
  EXPECT_EQ(first.BoundPort(), taken);
}

TEST_F(ControlTest, StopWaitingOnAClosedListenerIsHarmless) {
  RpcServerMU server(loop_);
  // Called before any WaitRequest, when there is no open listener to close.
  EXPECT_NO_THROW(server.StopWaiting());
  EXPECT_EQ(server.BoundPort(), 0);
}

}  // namespace
}  // namespace zorvanetic::testing
