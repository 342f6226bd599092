// Verify that zorvanetic-call makes the call, prints the answer and exits with the right code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_peer.h"
#include "support/fake_dns_server.h"
#include "support/process.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic {
namespace {

using testing::AnswerText;
using testing::FakeDnsServer;
using testing::kEnd;
using testing::ProcessResult;
using testing::RawConnection;
using testing::RawListener;
using testing::RunProcess;
using testing::ScriptedPeer;
using testing::ToolPath;
using testing::UnusedPort;

const std::string kTool = ToolPath("zorvanetic-call");

// Runs the tool against a peer that records the request and sends `answer`.
ProcessResult CallPeer(const std::vector<std::string>& more_args, const std::string& answer,
                       std::string* request = nullptr) {
  std::string seen;
  // `seen` is filled in by the script, so it is copied to the caller only after peer.Join(), once
  // the script has ended.
  ScriptedPeer peer([&](RawConnection& c) {
    seen = c.ReceiveUntil(kEnd);
    c.Send(answer);
    c.WaitPeerClosed();
  });
  std::vector<std::string> args = {"--server", "127.0.0.1", "--port", std::to_string(peer.port())};
  args.insert(args.end(), more_args.begin(), more_args.end());
  ProcessResult result = RunProcess(kTool, args);
  peer.Join();
  // Callers that don't check the request leave the pointer null.
  if (request) *request = seen;
  return result;
}

// The second value carries %10%13, the wire's form of a line break. The line output shows it as
// \r\n in visible characters, while --raw leaves it as %10%13.
const std::string kAnswer =
    AnswerText("OK",
               "ParameterName(1):Price\r\nParameterValue(1):12.50\r\n"
               "ParameterName(2):Note\r\nParameterValue(2):two%10%13lines\r\n");

// The arguments cover the splitting rules: "A=x=y" is cut at the first equals sign, giving the
// value "x=y"; "B=" is sent with an empty value; and the CR LF inside C travels as %10%13, so it
// doesn't break the wire line.
TEST(ZorvaneticCall, SendsOptionsAndParametersInOrderAndPrintsTheAnswerLines) {
  std::string request;
  ProcessResult r = CallPeer({"--client-app", "Orders", "--app", "Stock", "--function", "GetPrice",
                              "A=x=y", "B=", "C=line1\r\nline2", "--timeout", "3"},
                             kAnswer, &request);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "FunctionReturnMessage: OK\nServerHostName: SRV1\nServerPort: 5000\n"
            "Price=12.50\nNote=two\\r\\nlines\n");
  // These two lines must be neighbours in the request, so they are searched for as one text.
  const std::string expected_tail =
      "ClientApplicationName:Orders\r\n"
      "ServerAddress:127.0.0.1\r\n";
  EXPECT_NE(request.find(expected_tail), std::string::npos) << request;
  const std::string expected_end =
      "ServerApplicationName:Stock\r\n"
      "ServerFunctionName:GetPrice\r\n"
      "ParameterName(1):A\r\nParameterValue(1):x=y\r\n"
      "ParameterName(2):B\r\nParameterValue(2):\r\n"
      "ParameterName(3):C\r\nParameterValue(3):line1%10%13line2\r\n"
      "EOMflag:Yes\r\n";
  // The subtraction below is unsigned: with a request shorter than the expected end it would wrap
  // to a huge position and substr would throw. This check stops the test first.
  ASSERT_GE(request.size(), expected_end.size());
  EXPECT_EQ(request.substr(request.size() - expected_end.size()), expected_end);
}

TEST(ZorvaneticCall, JsonHoldsEveryFieldWithExactValues) {
  const std::string answer =
      AnswerText("said \"hi\"",
                 "ParameterName(1):Note\r\nParameterValue(1):two%10%13lines\r\n"
                 "ParameterName(2):Città\r\nParameterValue(2):a\\b\tc\x01\x7f\r\n");
  ProcessResult r = CallPeer({"--json"}, answer);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "{\n"
            "  \"result\": true,\n"
            "  \"FunctionReturnMessage\": \"said \\\"hi\\\"\",\n"
            "  \"ServerHostName\": \"SRV1\",\n"
            "  \"ServerPort\": 5000,\n"
            "  \"ClientAddress\": \"192.0.2.20\",\n"
            "  \"ClientPort\": 1055,\n"
            "  \"ClientHostName\": \"WS01\",\n"
            "  \"ClientApplicationName\": \"Orders\",\n"
            "  \"ServerApplicationName\": \"Stock\",\n"
            "  \"ServerFunctionName\": \"GetPrice\",\n"
            "  \"Parameters\": [\n"
            "    [\"Note\", \"two\\r\\nlines\"],\n"
            "    [\"Città\", \"a\\\\b\\tc\\u0001\\u007f\"]\n"
            "  ]\n"
            "}\n");
}

// The %10%13 inside the second value must come out undecoded.
TEST(ZorvaneticCall, RawPrintsTheAnswerBytesExactly) {
  ProcessResult r = CallPeer({"--raw"}, kAnswer);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kAnswer);
}

// Counts the lines of `view` that start with `prefix`.
size_t LinesStartingWith(const std::string& view, const std::string& prefix) {
  size_t count = 0;
  // `at` moves from line start to line start. For "> a\n< b\n" and the prefix "> " it takes the
  // values 0 and 4 and stops at 8, the size, so the count is 1.
  for (size_t at = 0; at < view.size(); at = view.find('\n', at) + 1) {
    if (view.compare(at, prefix.size(), prefix) == 0) ++count;
    // Needed when the last line has no line end: find would give npos, npos + 1 wraps to 0, and
    // the loop would start over without end.
    if (view.find('\n', at) == std::string::npos) break;
  }
  return count;
}

// The wire text goes to standard error and the answer to standard output, so the test can check
// both from one run.
TEST(ZorvaneticCall, ShowWireWritesBothTextsLineByLineWithVisibleLineEnds) {
  std::string request;
  const std::string answer =
      AnswerText("OK", "ParameterName(1):Path\r\nParameterValue(1):a\\b\tc\x01\r\n");
  ProcessResult r = CallPeer({"--show-wire", "--raw", "Path=a\\b\tc\x01"}, answer, &request);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, answer);  // --raw still prints the answer's text, unescaped
  // Every line of both texts is there, in order, with its CR LF shown at its end.
  EXPECT_EQ(LinesStartingWith(r.err, "> "), 12u) << r.err;
  EXPECT_EQ(LinesStartingWith(r.err, "< "), 13u) << r.err;
  // The request's last lines and the answer's first are later searched for as one joined text,
  // which proves that the answer is shown straight after the request. The backslash is doubled
  // here too, so a\b and a real control character look different.
  const std::string request_end =
      "> ParameterName(1):Path\\r\\n\n"
      "> ParameterValue(1):a\\\\b\\tc\\x01\\r\\n\n"
      "> EOMflag:Yes\\r\\n\n";
  const std::string answer_start =
      "< ZorvanetVersion:1.0\\r\\n\n< ClientAddress:192.0.2.20\\r\\n\n";
  // Position 0 means that nothing is written to standard error ahead of the request.
  EXPECT_EQ(r.err.find("> ZorvanetVersion:1.0\\r\\n\n"), 0u) << r.err;
  EXPECT_NE(r.err.find(request_end + answer_start), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("< ParameterValue(1):a\\\\b\\tc\\x01\\r\\n\n< EOMflag:Yes\\r\\n\n"))
      << r.err;
  // The request shown is the one the peer received, with the real local port.
  const size_t port_at = request.find("ClientPort:");
  ASSERT_NE(port_at, std::string::npos) << request;
  // The local port is known only at run time, so the expected line is cut out of the request the
  // peer received, from "ClientPort:" up to its carriage return.
  const std::string port_line = request.substr(port_at, request.find('\r', port_at) - port_at);
  EXPECT_NE(r.err.find("> " + port_line + "\\r\\n\n"), std::string::npos) << port_line;
}

TEST(ZorvaneticCall, ShowWireOnATimeOutShowsTheRequestAndWhatCameOfTheAnswer) {
  ScriptedPeer peer([](RawConnection& c) {
    c.ReceiveUntil(kEnd);
    // One whole line and the start of a second, with no end mark. The peer then holds the
    // connection open, so the call can end only by its time-out.
    c.Send("ZorvanetVersion:1.0\r\nClientAddr");
    c.WaitPeerClosed();
  });
  ProcessResult r =
      RunProcess(kTool, {"--server", "127.0.0.1", "--port", std::to_string(peer.port()),
                         "--timeout", "0", "--show-wire"});
  peer.Join();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(LinesStartingWith(r.err, "> "), 12u) << r.err;
  // The broken-off line is shown without \r\n because none arrived; the tool adds just the real
  // line end, so the message after it starts on a line of its own.
  EXPECT_NE(r.err.find("\n< ZorvanetVersion:1.0\\r\\n\n< ClientAddr\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("I999 - Time out while waiting answer\n")) << r.err;
}

// Checks both directions: "à" is two bytes in the UTF-8 argument (C3 A0) but the single byte E0 in
// the request, and the E0 of the answer is printed as UTF-8 again.
TEST(ZorvaneticCall, WindowsCodePageOnTheWireWhenAsked) {
  std::string request;
  const std::string answer =
      AnswerText("OK", "ParameterName(1):N\r\nParameterValue(1):Citt\xe0\r\n");
  ProcessResult r = CallPeer({"--wire-encoding", "windows-1252", "N=Città"}, answer, &request);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(request.find("ParameterValue(1):Citt\xe0\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nN=Città\n"), std::string::npos) << r.out;
}

// An answer that came but was not read exits 4, prints no parameters and says why.
TEST(ZorvaneticCall, AnswerThatIsNotReadExitsFour) {
  std::string bad_port = kAnswer;
  // "ClientPort:1055" is 15 characters long. The version line stays valid, so this case gets as
  // far as reading the fields and fails there with a type mismatch.
  bad_port.replace(bad_port.find("ClientPort:1055"), 15, "ClientPort:abc");
  std::string wrong_version = kAnswer;
  wrong_version.replace(0, 19, "ZorvanetVersion:2.0");
  // The EOMflag line at the end makes the tool take these bytes as a complete answer and reject
  // them, where otherwise it would wait for more until the time-out.
  const std::string random_bytes = "\x01\x7f garbage \x1b[0m\r\nEOMflag:Yes\r\n";
  struct Case {
    const char* what;
    std::string answer;
    std::string err;
  };
  // Only the parser error gives two lines on standard error: the text of the error box, then the
  // tool's own reason. The version cases give the reason alone.
  const Case cases[] = {
      {"parser error", bad_port,
       "Client ParseReceivedData: " + ErrorBoxText(13, "Type mismatch") +
           "\nzorvanetic-call: answer not read: " + ErrorBoxText(13, "Type mismatch") + "\n"},
      {"wrong version", wrong_version,
       "zorvanetic-call: answer not read: the answer's version is \"2.0\", not \"1.0\"\n"},
      {"random bytes", random_bytes,
       "zorvanetic-call: answer not read: the answer's version is \"\", not \"1.0\"\n"},
  };
  for (const Case& c : cases) {
    for (const char* format : {"--lines", "--json", "--raw"}) {
      SCOPED_TRACE(std::string(c.what) + " " + format);
      // The request carries a parameter of its own, so the empty output expected below also shows
      // that the tool doesn't print the request's parameters as if they were the answer's.
      std::vector<std::string> args = {"P=request's own"};
      // "--lines" only labels the default format in the trace; it isn't passed to the tool.
      if (std::string_view(format) != "--lines") args.insert(args.begin(), format);
      ProcessResult r = CallPeer(args, c.answer);
      EXPECT_EQ(r.exit_code, 4);
      EXPECT_EQ(r.err, c.err);
      // --raw still prints the received bytes of an answer that could not be read; the other two
      // formats print nothing.
      EXPECT_EQ(r.out, std::string_view(format) == "--raw" ? c.answer : "");
    }
  }
}

// On the real clock: --timeout 0 ends the call after one second.
TEST(ZorvaneticCall, TimeOutExitsOneWithTheMessageOnStandardError) {
  // The message goes to standard error in both formats; with --json, standard output also holds an
  // object whose result is false.
  for (bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {
        "--server", "127.0.0.1", "--port", std::to_string(UnusedPort()), "--timeout", "0"};
    if (json) args.push_back("--json");
    ProcessResult r = RunProcess(kTool, args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "I999 - Time out while connecting\n");
    if (!json) {
      EXPECT_EQ(r.out, "");
      continue;
    }
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(r.out.rfind("{\n  \"result\": false,\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"FunctionReturnMessage\": \"I999 - Time out while connecting\""),
              std::string::npos);
  }
}

// An answer larger than --max-message-bytes is dropped: the box says why, the call times out.
TEST(ZorvaneticCall, AnswerOverTheLimitIsDroppedAndTheCallTimesOut) {
  // kAnswer is longer than 100 bytes, so the limit is hit while it arrives. The error box text
  // comes first and the time-out message second, as the call goes on waiting after the drop.
  ProcessResult r = CallPeer({"--max-message-bytes", "100", "--timeout", "0"}, kAnswer);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Client DataArrival: " + ErrorBoxText(40050, "Message exceeds the size limit") +
                       "\nI999 - Time out while waiting answer\n");
  EXPECT_EQ(r.out, "");
  // The limit is inclusive: an answer of exactly that many bytes is accepted.
  ProcessResult fits = CallPeer({"--max-message-bytes", std::to_string(kAnswer.size())}, kAnswer);
  EXPECT_EQ(fits.exit_code, 0);
}

// A name whose server never answers ends by --timeout on the real clock (TICKS+1 seconds),
// not by the resolver's own time-out; the hosts file needs no server at all.
TEST(ZorvaneticCall, LooksNamesUpAtTheNameServerGivenAndKeepsItsTimeOut) {
  FakeDnsServer dns;
  dns.AddSilent("hung.zorvanetic.test");
  const auto start = std::chrono::steady_clock::now();
  ProcessResult hung = RunProcess(kTool, {"--server", "hung.zorvanetic.test", "--port", "80",
                                          "--timeout", "1", "--name-server", dns.Address()});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(hung.exit_code, 1);
  EXPECT_EQ(hung.err, "I999 - Time out while connecting\n");
  // --timeout 1 means 1 + 1 = 2 seconds. The lower bound leaves a little room for timer
  // differences, the upper one for starting the process and ending it.
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 3.5);
  // At least one query shows that the tool really asked the server named by --name-server. The
  // exact number is left open.
  EXPECT_GE(dns.Queries(), 1);

  // The count is kept so that the localhost call below can be shown to add no query.
  const int queries = dns.Queries();
  std::string request;
  ScriptedPeer peer([&](RawConnection& c) {
    request = c.ReceiveUntil(kEnd);
    c.Send(kAnswer);
    c.WaitPeerClosed();
  });
  ProcessResult local =
      RunProcess(kTool, {"--server", "localhost", "--port", std::to_string(peer.port()),
                         "--name-server", dns.Address()});
  peer.Join();
  EXPECT_EQ(local.exit_code, 0);
  // The request carries the name as typed on the command line, not the address it was resolved to.
  EXPECT_NE(request.find("\r\nServerAddress:localhost\r\n"), std::string::npos);
  EXPECT_EQ(dns.Queries(), queries);
}

// 32767 parameters are the most a list can walk: the next name fails in the control.
TEST(ZorvaneticCall, FailedCallExitsThreeWithTheErrorText) {
  std::vector<std::string> args = {"--server", "127.0.0.1", "--port", "1"};
  // The loop makes 32768 parameters, one more than the largest signed 16-bit number, 32767. The
  // names p1, p2 and so on must differ, because a repeated name is a usage error and would exit
  // with 2 instead of 3.
  for (int i = 1; i <= 32768; ++i)
    args.push_back(std::string("p").append(std::to_string(i)).append("=v"));
  ProcessResult r = RunProcess(kTool, args);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "S6 - Overflow\n");
  EXPECT_EQ(r.out, "");
}

// Whatever the control would refuse or quietly change is a usage error: nothing is sent.
TEST(ZorvaneticCall, RefusesWhatTheCallWouldLoseOrBreak) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // Parameters are counted from 1 in the reasons. Names are compared without outer blanks and
  // without regard to case, accented letters included, so " CITTÀ " repeats "Città". A line break
  // in a name would add a line to the request: "N\r\nEOMflag:Yes" would end it early and lose Z.
  // The last three rows are a byte that UTF-8 doesn't use, a sequence cut short and an overlong
  // form.
  const Case cases[] = {
      {{"--port", "70000"}, "--port wants a number from 0 to 65535, not 70000"},
      {{"--port", "-1"}, "--port wants a number from 0 to 65535, not -1"},
      {{"A=1", "=x", "C=3"}, "parameter 2 has an empty name: \"=\""},
      {{"  =x"}, "parameter 1 has an empty name: \"  =\""},
      {{"A=1", "a=2"}, "parameter 2 repeats the name \"A\" as \"a\""},
      {{"Città=1", " CITTÀ =2"}, "parameter 2 repeats the name \"Città\" as \" CITTÀ \""},
      {{"N\r\nEOMflag:Yes=1", "Z=9"}, "parameter 1 name must not hold a line break"},
      {{"--app", "X\r\nEOMflag:Yes"}, "--app must not hold a line break"},
      {{"--function", "a\nb"}, "--function must not hold a line break"},
      {{"--client-app", "a\rb"}, "--client-app must not hold a line break"},
      {{"--server", "127.0.0.1\r\nX"}, "--server must not hold a line break"},
      {{"--server", ""}, "--server must not be empty"},
      {{"--server="}, "--server must not be empty"},
      {{"--server", " 127.0.0.1"}, "--server must not start or end with a blank"},
      {{"--server", "127.0.0.1 "}, "--server must not start or end with a blank"},
      {{"--server", "\t127.0.0.1"}, "--server must not start or end with a blank"},
      {{"\xff=1"}, "parameter 1 name is not valid UTF-8"},
      {{"N=\xc3"}, "parameter 1 (N) value is not valid UTF-8"},
      {{"--app", "\xc0\xaf"}, "--app is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RawListener listener;
    std::vector<std::string> args = {"--server", "127.0.0.1", "--port",
                                     std::to_string(listener.port())};
    // The arguments of the case follow a working address, so when one gives --server or --port
    // again, the later value is the one the expected reason speaks of.
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = RunProcess(kTool, args);
    // The tool has already exited here, so a connection it had made would be waiting at the
    // listener; 50 ms is enough to find it without slowing the many cases down.
    EXPECT_FALSE(listener.Accept(std::chrono::milliseconds(50)).IsOpen()) << "the tool connected";
    EXPECT_EQ(r.exit_code, 2);
    // Only the first line is compared, so more text may follow the reason. If there is no line
    // end, find gives npos and substr takes the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("zorvanetic-call: ") + c.reason);
    EXPECT_EQ(r.out, "");
  }
}

TEST(ZorvaneticCall, UsageErrorsExitTwoWithAUsageLine) {
  // The lists cover missing options, an option without its value, numbers that are malformed,
  // fractional or too large, formats that exclude each other, unknown names, and a size limit of
  // zero or less. No peer is started, because parsing must fail before any connection.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--server", "127.0.0.1"},
      {"--port", "1"},
      {"--server", "127.0.0.1", "--port", "x"},
      {"--server", "127.0.0.1", "--port", "99999999999"},
      {"--server", "127.0.0.1", "--port", "1", "--timeout", "1.5"},
      {"--server", "127.0.0.1", "--port", "1", "--json", "--raw"},
      {"--server", "127.0.0.1", "--port", "1", "no-equals-sign"},
      {"--server", "127.0.0.1", "--port", "1", "--bogus"},
      {"--server", "127.0.0.1", "--port", "1", "--wire-encoding", "latin-9"},
      {"--server", "127.0.0.1", "--port"},
      {"--server", "h", "--port", "1", "--name-server", "ns.example.com"},
      {"--server", "h", "--port", "1", "--max-message-bytes", "0"},
      {"--server", "h", "--port", "1", "--max-message-bytes", "-5"},
  };
  for (const auto& args : cases) {
    ProcessResult r = RunProcess(kTool, args);
    EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(args);
    // The usage line is searched for anywhere in the text, so a reason may come before it.
    EXPECT_NE(r.err.find("usage: zorvanetic-call --server HOST --port PORT"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

TEST(ZorvaneticCall, HelpExplainsEveryOption) {
  ProcessResult r = RunProcess(kTool, {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* option :
       {"--server", "--port", "--app", "--function", "--client-app", "--timeout", "--json", "--raw",
        "--wire-encoding", "--name-server", "--max-message-bytes", "--show-wire", "--help",
        "--version", "NAME=VALUE"}) {
    // The line break and two blanks in front tie the match to the start of a help entry, so an
    // option merely mentioned in another entry's text doesn't count.
    EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option;
  }
  // These are the same five exit codes that the tests above check one by one, so a change of code
  // must be made in the help as well.
  for (const char* code : {"\n  0  answered", "\n  1  timed out", "\n  2  usage error",
                           "\n  3  the call failed", "\n  4  an answer came but could not"}) {
    EXPECT_NE(r.out.find(code), std::string::npos) << code;
  }
}

}  // namespace
}  // namespace zorvanetic
