// Verify that RpcClientSU collects and parses the answer and raises FunctionReturned at its step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "scripted_peer.h"
#include "support/message_box_recorder.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/client/rpc_client_su.h"

namespace zorvanetic {
namespace {

using namespace std::chrono_literals;
using testing::AnswerText;
using testing::AwaitFlag;
using testing::kEnd;
using testing::MessageBoxRecorder;
using testing::RawConnection;
using testing::ScriptedPeer;

// Time-outs in these tests count ticks: 40 ticks are 2 seconds, 2 ticks are 100 ms.
constexpr double kTimeScale = 0.05;  // a tick lasts 50 ms
const std::string kPriceLines = "ParameterName(1):Price\r\nParameterValue(1):12.50\r\n";

// Joins a client, its event loop and a recorder for message boxes, and counts the events. The
// counters grow over the whole test, so tests that make several calls reset them before each one.
class ClientAnswer : public ::testing::Test {
 protected:
  ClientAnswer() {
    loop_.SetTimeScale(kTimeScale);
    client_.FunctionReturned.Add([this] {
      ++returned_events_;
      // The stream and the number of boxes are copied inside the handler, which lets a test check
      // what was already done when the event was raised.
      stream_at_event_ = client_.ReceivedStream();
      boxes_at_event_ = boxes_.boxes().size();
    });
    client_.TimeOut.Add([this] { ++timeout_events_; });
  }
  // Points the client at the scripted peer on this machine. It is called again for every new peer,
  // because each has its own port.
  void Target(uint16_t port) {
    client_.SetServerAddress("127.0.0.1");
    client_.SetServerListeningPort(port);
  }

  MessageBoxRecorder boxes_;
  // Declared before client_, which is constructed with it and is therefore also destroyed first.
  platform::EventLoop loop_;
  RpcClientSU client_{loop_};
  int returned_events_ = 0;
  int timeout_events_ = 0;
  std::string stream_at_event_;
  size_t boxes_at_event_ = 0;
};

TEST_F(ClientAnswer, InThreePiecesIsParsedOnceBeforeTheWaitingCallReturns) {
  const std::string answer = AnswerText("OK", kPriceLines);
  // Cuts the end marker itself in two, so the last piece alone does not contain it. The client can
  // find it only by searching the joined text.
  const size_t split = answer.size() - kEnd.size() + 5;  // inside "EOMflag"
  const std::vector<std::string> pieces = {answer.substr(0, 40), answer.substr(40, split - 40),
                                           answer.substr(split)};
  bool peer_saw_close = false;
  ScriptedPeer peer([&](RawConnection& c) {
    c.ReceiveUntil(kEnd);
    for (const std::string& piece : pieces) {
      c.Send(piece);
      // The pause keeps the pieces from arriving together, so that the client has to handle
      // several reads.
      std::this_thread::sleep_for(30ms);
    }
    peer_saw_close = c.WaitPeerClosed();
  });
  Target(peer.port());
  client_.SetAnswerTimeOut(40);
  bool call_returned = false;
  bool returned_inside_call = false;
  // call_returned is set only after CallFunction is back, so a true value here shows that the
  // event was raised while the call was still waiting.
  client_.FunctionReturned.Add([&] { returned_inside_call = !call_returned; });

  bool result = client_.CallFunction("GetPrice", "Stock");
  call_returned = true;
  // The peer's thread writes peer_saw_close, so it has to end before the value is read.
  peer.Join();

  EXPECT_TRUE(result);
  EXPECT_EQ(returned_events_, 1);
  EXPECT_TRUE(returned_inside_call);
  EXPECT_EQ(timeout_events_, 0);
  // At the time of the event the stream was already complete, not just after the call.
  EXPECT_EQ(stream_at_event_, answer);
  EXPECT_EQ(client_.ReceivedStream(), pieces[0] + pieces[1] + pieces[2]);
  EXPECT_TRUE(peer_saw_close);
  EXPECT_EQ(client_.ClientAddress(), "192.0.2.20");
  EXPECT_EQ(client_.ClientPort(), 1055);
  EXPECT_EQ(client_.ClientHostName(), "WS01");
  EXPECT_EQ(client_.ClientApplicationName(), "Orders");
  EXPECT_EQ(client_.ServerPort(), 5000);
  EXPECT_EQ(client_.ServerHostName(), "SRV1");
  EXPECT_EQ(client_.ServerApplicationName(), "Stock");
  EXPECT_EQ(client_.ServerFunctionName(), "GetPrice");
  EXPECT_EQ(client_.FunctionReturnMessage(), "OK");
  EXPECT_EQ(client_.Parameters().Columns(), 1);
  EXPECT_EQ(client_.GetParameterValue("Price"), "12.50");
  // The address and port set for the connection are not replaced by the server details read from
  // the answer.
  EXPECT_EQ(client_.ServerAddress(), "127.0.0.1");
  EXPECT_EQ(client_.ServerListeningPort(), peer.port());
  EXPECT_EQ(client_.CallPhase(), "waiting answer");
  // The property itself counts down. The two 30 ms pauses before the last piece add up to more
  // than one 50 ms tick, so at least one has been taken off.
  EXPECT_LT(client_.AnswerTimeOut(), 40);
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(ClientAnswer, WithNoWaitTheCallReturnsFirstAndFunctionReturnedFollows) {
  // Atomic because this thread sets it while the peer's thread polls it.
  std::atomic<bool> call_returned{false};
  ScriptedPeer peer([&](RawConnection& c) {
    c.ReceiveUntil(kEnd);
    // Holds the answer back until the call has returned; otherwise the event could come first and
    // the test would prove nothing.
    AwaitFlag(call_returned);
    c.Send(AnswerText("Later", kPriceLines));
    c.WaitPeerClosed();
  });
  Target(peer.port());
  client_.SetAnswerTimeOut(100);

  // With the third argument true the call reports success before there is any answer, so no event
  // has been raised yet.
  EXPECT_TRUE(client_.CallFunction(std::nullopt, std::nullopt, true));
  EXPECT_EQ(returned_events_, 0);
  EXPECT_EQ(client_.CallPhase(), "waiting answer");
  call_returned = true;
  // Runs the loop so that the answer can be handled. The time-out also ends the wait, which turns
  // a lost answer into a failed check and not a hang.
  loop_.WaitUntil([&] { return returned_events_ > 0 || timeout_events_ > 0; });
  peer.Join();

  EXPECT_EQ(returned_events_, 1);
  EXPECT_EQ(timeout_events_, 0);
  EXPECT_EQ(client_.FunctionReturnMessage(), "Later");
  EXPECT_EQ(client_.GetParameterValue("Price"), "12.50");
}

struct EndLineCase {
  const char* name;
  std::string stream;  // all the peer sends
  bool recognised;
};

// The marker counts in any letter case, with at most one blank after the colon, with or without
// its own line end, and even when other lines follow. It does not count as the very first line.
TEST_F(ClientAnswer, EndLineIsRecognisedOnlyInItsAllowedForms) {
  const EndLineCase cases[] = {
      {"lower case", AnswerText("A", kPriceLines, "eomflag:yes\r\n"), true},
      {"one blank", AnswerText("A", kPriceLines, "EOMflag: Yes\r\n"), true},
      {"before its CR LF", AnswerText("A", kPriceLines, "EOMflag:Yes"), true},
      {"not the last line", AnswerText("A", "EOMflag:Yes\r\n" + kPriceLines, ""), true},
      {"two blanks", AnswerText("A", kPriceLines, "EOMflag:  Yes\r\n"), false},
      {"other value", AnswerText("A", kPriceLines, "EOMflag:No\r\n"), false},
      {"first line", "EOMflag:Yes\r\n", false},
  };
  for (const EndLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    returned_events_ = timeout_events_ = 0;
    ScriptedPeer peer([&](RawConnection& conn) {
      conn.ReceiveUntil(kEnd);
      conn.Send(c.stream);
      conn.WaitPeerClosed();
    });
    Target(peer.port());
    // Recognised rows end with the answer, so 100 ticks are only an upper limit. The others must
    // run into the time-out, and 2 ticks keep that short.
    client_.SetAnswerTimeOut(c.recognised ? 100 : 2);

    bool result = client_.CallFunction();
    peer.Join();

    EXPECT_EQ(result, c.recognised);
    EXPECT_EQ(returned_events_, c.recognised ? 1 : 0);
    EXPECT_EQ(timeout_events_, c.recognised ? 0 : 1);
    // The stream keeps all that was received, even when no end was recognised and the call timed
    // out.
    EXPECT_EQ(client_.ReceivedStream(), c.stream);
    if (!c.recognised) {
      EXPECT_EQ(client_.FunctionReturnMessage(), "I999 - Time out while waiting answer");
    }
  }
}

TEST_F(ClientAnswer, RejectedByTheParserStillRaisesFunctionReturned) {
  ScriptedPeer peer([&](RawConnection& c) {
    c.ReceiveUntil(kEnd);
    std::string answer = AnswerText("OK", kPriceLines);
    // 15 is the length of "ClientPort:1055", so the whole line is replaced and the port is no
    // longer a number.
    answer.replace(answer.find("ClientPort:1055"), 15, "ClientPort:abc");
    c.Send(answer);
    c.WaitPeerClosed();
  });
  Target(peer.port());
  client_.SetAnswerTimeOut(100);

  // The call succeeds because an answer arrived; that it could not be parsed is reported only
  // through the message box.
  EXPECT_TRUE(client_.CallFunction());
  peer.Join();

  // A fatal check, because the lines below read the first box.
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].title, "Client ParseReceivedData");
  EXPECT_EQ(boxes_.boxes()[0].text, ErrorBoxText(13, DescribeError(ErrorCode::kTypeMismatch)));
  EXPECT_EQ(boxes_at_event_, 1u);  // the parser's box came first
  EXPECT_EQ(returned_events_, 1);
  EXPECT_EQ(client_.ClientAddress(), "192.0.2.20");  // written before the bad line
  EXPECT_EQ(client_.FunctionReturnMessage(), "");    // not reached
}

// The peer answers on accepting (the answer may then come even before the connect wait
// has seen the connection), or once the request has begun to arrive, and never reads
// the rest of a request too large for the socket buffers: the call ends with the
// answer, before SendComplete, instead of hanging with the timer stopped.
TEST_F(ClientAnswer, AnswerThatOvertakesTheRequestEndsTheCall) {
  // 32 << 20 is 33,554,432 characters, far more than the sockets buffer, so sending cannot finish
  // while the peer does not read. It is set once and serves both rounds.
  client_.SetParameterValue("Blob", Variant(std::string(32 << 20, 'x')));
  enum When { kOnAccept, kAfterFirstBytes };
  for (When when : {kOnAccept, kAfterFirstBytes}) {
    SCOPED_TRACE(when);
    returned_events_ = timeout_events_ = 0;
    std::atomic<bool> call_returned{false};
    ScriptedPeer peer([&](RawConnection& c) {
      // Waits for the opening part of the request only. Without this wait the answer goes out as
      // soon as the connection is accepted.
      if (when == kAfterFirstBytes) c.ReceiveUntil("ZorvanetVersion:1.0\r\n");
      c.Send(AnswerText("Early", kPriceLines));
      AwaitFlag(call_returned);  // the rest of the request is never read
    });
    Target(peer.port());
    client_.SetAnswerTimeOut(40);

    bool result = client_.CallFunction();
    // Must come before Join: the peer holds the connection open until it sees this flag, and
    // joining first would wait for ever.
    call_returned = true;
    peer.Join();

    EXPECT_TRUE(result);
    EXPECT_EQ(returned_events_, 1);
    EXPECT_EQ(timeout_events_, 0);
    EXPECT_EQ(client_.FunctionReturnMessage(), "Early");
    // The phase has moved on although the request was never sent in full.
    EXPECT_EQ(client_.CallPhase(), "waiting answer");
  }
}

TEST_F(ClientAnswer, OverTheSizeLimitClosesTheConnectionAndTheCallTimesOut) {
  const std::string answer = AnswerText("OK", kPriceLines);
  // The three limits are the exact size, one byte too few, and one so small that the first piece
  // of 30 bytes already exceeds it.
  for (size_t limit : {answer.size(), answer.size() - 1, size_t{10}}) {
    SCOPED_TRACE(limit);
    const bool fits = limit >= answer.size();
    returned_events_ = timeout_events_ = 0;
    boxes_.clear();
    std::atomic<bool> peer_saw_close{false};
    bool closed_before_timeout = false;
    // Records whether the peer had seen the connection close by the time the time-out came, to
    // show that the client closes at once and does not wait for the time-out.
    auto token = client_.TimeOut.Add([&] { closed_before_timeout = peer_saw_close; });
    ScriptedPeer peer([&](RawConnection& c) {
      c.ReceiveUntil(kEnd);
      c.Send(answer.substr(0, 30));
      std::this_thread::sleep_for(20ms);
      c.Send(answer.substr(30));
      peer_saw_close = c.WaitPeerClosed();
    });
    Target(peer.port());
    client_.SetMaxMessageBytes(limit);
    // Six ticks are 300 ms, which leaves the peer time to notice the close before the time-out is
    // raised.
    client_.SetAnswerTimeOut(fits ? 100 : 6);

    bool result = client_.CallFunction();
    peer.Join();
    // The handler refers to variables of this round, so it must be gone before they are.
    client_.TimeOut.Remove(token);

    EXPECT_EQ(result, fits);
    EXPECT_EQ(returned_events_, fits ? 1 : 0);
    // Holds in every round: what is kept never grows past the limit, even for the answer that is
    // refused.
    EXPECT_LE(client_.ReceivedStream().size(), limit);
    if (fits) {
      EXPECT_TRUE(boxes_.boxes().empty());
      continue;
    }
    EXPECT_TRUE(closed_before_timeout);
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].title, "Client DataArrival");
    EXPECT_EQ(boxes_.boxes()[0].text,
              ErrorBoxText(static_cast<int32_t>(ErrorCode::kMessageTooLarge),
                           DescribeError(ErrorCode::kMessageTooLarge)));
    EXPECT_EQ(client_.FunctionReturnMessage(), "I999 - Time out while waiting answer");
  }
}

// The limit counts the text as kept, the bytes of a character that the reads split
// once: an answer of exactly the limit still fits, one byte less does not. Bytes that
// are not UTF-8 count as the Windows-1252 characters they are kept as.
TEST_F(ClientAnswer, SizeLimitCountsTheTextAsKept) {
  const std::string answer = AnswerText("Citt\xC3\xA0", kPriceLines);
  const size_t split = answer.find("\xC3\xA0") + 1;  // between the two bytes of the character
  // The byte 0x80 cannot stand alone in UTF-8 and is the euro sign in Windows-1252, so it is kept
  // as a character of three bytes.
  const std::string euros = AnswerText(std::string(100, '\x80'), kPriceLines);
  // Each of the 100 bytes grows from one to three, which adds 2 * 100 to the size sent.
  const size_t euros_kept = euros.size() + 2 * 100;
  struct Case {
    const std::string& answer;
    size_t split;
    size_t limit;
    bool fits;
  };
  // The last limit is 10 above the bytes sent but 190 below the bytes kept. It would pass if the
  // client counted what arrives on the wire.
  const Case cases[] = {{answer, split, answer.size(), true},
                        {answer, split, answer.size() - 1, false},
                        {euros, 40, euros_kept, true},
                        {euros, 40, euros.size() + 10, false}};
  for (const Case& c : cases) {
    // The fields are copied to local names because the peer's lambda below uses c for its
    // connection.
    const std::string& answer = c.answer;
    const size_t split = c.split;
    const size_t limit = c.limit;
    SCOPED_TRACE(limit);
    const bool fits = c.fits;
    returned_events_ = timeout_events_ = 0;
    boxes_.clear();
    ScriptedPeer peer([&](RawConnection& c) {
      c.ReceiveUntil(kEnd);
      c.Send(answer.substr(0, split));
      // Lets the first half be read by itself, so the client meets an unfinished character at the
      // end of a read.
      std::this_thread::sleep_for(30ms);
      c.Send(answer.substr(split));
      c.WaitPeerClosed();
    });
    Target(peer.port());
    client_.SetMaxMessageBytes(limit);
    client_.SetAnswerTimeOut(fits ? 100 : 2);

    bool result = client_.CallFunction();
    peer.Join();

    EXPECT_EQ(result, fits);
    EXPECT_EQ(returned_events_, fits ? 1 : 0);
    EXPECT_EQ(boxes_.boxes().size(), fits ? 0u : 1u);
    if (fits) {
      // Equality shows that the split character was neither lost nor counted twice.
      EXPECT_EQ(client_.ReceivedStream().size(), limit);
    }
  }
}

// A host handler that throws is reported once in the message box under the event's
// name; the control finishes its step as if the handler had returned.
TEST_F(ClientAnswer, HostHandlersThatThrowAreReportedAndTheCallCarriesOn) {
  // One round for each event: the first is answered, the second gets no answer and times out.
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered);
    // The box from the round before would otherwise be counted again.
    boxes_.clear();
    auto thrower = [] { throw Error(ErrorCode::kOverflow); };
    auto token = answered ? client_.FunctionReturned.Add(thrower) : client_.TimeOut.Add(thrower);
    ScriptedPeer peer([&](RawConnection& c) {
      c.ReceiveUntil(kEnd);
      if (answered) c.Send(AnswerText("OK", kPriceLines));
      c.WaitPeerClosed();
    });
    Target(peer.port());
    // With no answer coming, 0 keeps the wait for the time-out as short as the setting allows.
    client_.SetAnswerTimeOut(answered ? 100 : 0);

    // The result is the usual one for each outcome, so the exception neither escapes from the call
    // nor changes what it returns.
    EXPECT_EQ(client_.CallFunction(), answered);
    peer.Join();
    (answered ? client_.FunctionReturned : client_.TimeOut).Remove(token);

    // Exactly one box means that the error was reported once and that nothing else went wrong in
    // the step.
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].title, answered ? "FunctionReturned" : "TimeOut");
    EXPECT_EQ(boxes_.boxes()[0].text, ErrorBoxText(6, DescribeError(ErrorCode::kOverflow)));
  }
}

}  // namespace
}  // namespace zorvanetic
