// Verify that zorvanetic-call's NAME=VALUE output cannot be forged by what a server sends: every
// text is escaped so one line is one field and no control reaches the terminal, while --raw and
// --json keep the texts exact and --show-wire escapes C1 controls too.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "scripted_peer.h"
#include "support/process.h"

namespace zorvanetic {
namespace {

using testing::AnswerText;
using testing::kEnd;
using testing::ProcessResult;
using testing::RawConnection;
using testing::RunProcess;
using testing::ScriptedPeer;
using testing::ToolPath;

// Runs the tool against a raw peer that answers `answer` whatever is asked.
ProcessResult CallPeer(const std::vector<std::string>& more_args, const std::string& answer) {
  // The script holds `answer` by reference, so the reference must stay valid until peer.Join()
  // returns.
  ScriptedPeer peer([&](RawConnection& c) {
    c.ReceiveUntil(kEnd);
    c.Send(answer);
    // The peer keeps the connection open until the tool closes it, so the tool must find the end
    // of the answer in the text itself.
    c.WaitPeerClosed();
  });
  std::vector<std::string> args = {"--server", "127.0.0.1", "--port", std::to_string(peer.port())};
  args.insert(args.end(), more_args.begin(), more_args.end());
  ProcessResult result = RunProcess(ToolPath("zorvanetic-call"), args);
  peer.Join();
  return result;
}

// Builds the two wire lines of parameter 1 without escaping anything, so control bytes go out as
// given. OneParameter("A", "1\nB=2") yields "ParameterName(1):A\r\nParameterValue(1):1\nB=2\r\n",
// where the bare line feed stays inside the value.
std::string OneParameter(const std::string& name, const std::string& value) {
  return "ParameterName(1):" + name + "\r\nParameterValue(1):" + value + "\r\n";
}

// The lines printed ahead of the parameters when the message is "OK". A case that changes the
// message has to spell out all three itself.
const std::string kHead = "FunctionReturnMessage: OK\nServerHostName: SRV1\nServerPort: 5000\n";

// One row of the table: AnswerText builds the answer from `message` and `parameters`, and `out` is
// compared as a whole, so one extra line is enough to fail the case.
struct ForgedCase {
  std::string name;
  std::string message;     // FunctionReturnMessage as sent
  std::string parameters;  // parameter lines as sent
  std::string out;         // the tool's whole standard output
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Printing only the
// name keeps the control bytes of a case out of the test log.
void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.name; }

class ForgedAnswerTest : public ::testing::TestWithParam<ForgedCase> {};

TEST_P(ForgedAnswerTest, PrintsEveryTextEscapedOnItsOwnLine) {
  const ProcessResult r = CallPeer({}, AnswerText(GetParam().message, GetParam().parameters));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ForgedAnswerTest,
    ::testing::Values(
        ForgedCase{"LineFeedMakesNoSecondParameter", "OK", OneParameter("A", "1\nB=2"),
                   kHead + "A=1\\nB=2\n"},
        ForgedCase{"CarriageReturnAlone", "OK", OneParameter("A", "1\rB=2"), kHead + "A=1\\rB=2\n"},
        ForgedCase{"EscapedLineBreakOfTheWire", "OK", OneParameter("Note", "two%10%13lines"),
                   kHead + "Note=two\\r\\nlines\n"},
        ForgedCase{"EscapeSequences", "OK", OneParameter("A", "\x1b[31mred\x1b]0;title\x07\x1b[2J"),
                   kHead + "A=\\x1b[31mred\\x1b]0;title\\x07\\x1b[2J\n"},
        ForgedCase{"C1ControlIntroducer", "OK",
                   OneParameter("A",
                                "\xc2\x9b"
                                "31m\xc2\x85x"),
                   kHead + "A=\\u009b31m\\u0085x\n"},
        ForgedCase{"BackslashesStayDistinctFromEscapes", "OK", OneParameter("A", "a\\nb\\"),
                   kHead + "A=a\\\\nb\\\\\n"},
        ForgedCase{"TabDeleteAndOtherControls", "OK", OneParameter("A", "a\tb\x7f\x01"),
                   kHead + "A=a\\tb\\x7f\\x01\n"},
        ForgedCase{"PrintableUtf8Unchanged", "OK", OneParameter("Città", "€ 12,50 ✓"),
                   kHead + "Città=€ 12,50 ✓\n"},
        ForgedCase{"ForgedName", "OK", OneParameter("B\x1b[2J\nC", "1"),
                   kHead + "B\\x1b[2J\\nC=1\n"},
        ForgedCase{"ForgedReturnMessage", "OK\nA=1\x1b[2J", "",
                   "FunctionReturnMessage: OK\\nA=1\\x1b[2J\nServerHostName: SRV1\n"
                   "ServerPort: 5000\n"}),
    [](const ::testing::TestParamInfo<ForgedCase>& info) { return info.param.name; });

// A single value mixes a line feed, U+009B, ESC and a backslash, so the tests below put the same
// difficult text through each output format.
const std::string kForged = AnswerText("OK", OneParameter("A",
                                                          "1\nB=2 \xc2\x9b"
                                                          "31m \x1b[2J a\\b"));
const std::string kForgedValue =
    "1\nB=2 \xc2\x9b"
    "31m \x1b[2J a\\b";

TEST(ForgedAnswerExact, RawPrintsTheBytesAsTheyCame) {
  const ProcessResult r = CallPeer({"--raw"}, kForged);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kForged);
}

// JSON holds the value exactly, in JSON's own escapes.
TEST(ForgedAnswerExact, JsonHoldsTheValueExactly) {
  const ProcessResult r = CallPeer({"--json"}, kForged);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The last argument turns exceptions off: bad JSON gives a discarded value, which the next line
  // checks before anything is indexed.
  const nlohmann::json json = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << r.out;
  // Parameters is a list of [name, value] pairs, so [0][1] is the value of the first parameter.
  EXPECT_EQ(json["Parameters"][0][1],
            "1\nB=2 \xc2\x9b"
            "31m \x1b[2J a\\b");
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "ESC reached the output raw";
}

TEST(ForgedAnswerExact, ShowWireEscapesC1ControlsToo) {
  const ProcessResult r = CallPeer({"--show-wire", "--raw"}, kForged);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The line feed inside the value ends a shown line: it appears as \n, then a real line end
  // follows, and the rest of the value starts a new line with its own "< " mark.
  EXPECT_NE(r.err.find("< ParameterValue(1):1\\n\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("< B=2 \\u009b31m \\x1b[2J a\\\\b\\r\\n\n"), std::string::npos) << r.err;
  // The checks above look for the escaped forms; these two make sure that the raw bytes don't
  // appear elsewhere in the same output.
  EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << "U+009B reached standard error raw";
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "ESC reached standard error raw";
}

// The reason an answer was not read quotes the server's version, escaped.
TEST(ForgedAnswerExact, ForgedVersionIsQuotedEscaped) {
  std::string answer = AnswerText("OK", "");
  // The first 19 characters are "ZorvanetVersion:1.0" (16 for the name and colon, 3 for the
  // number). The CR LF after them stays, so the changed version still ends at its line end.
  answer.replace(0, 19, "ZorvanetVersion:9\x1b[2J\xc2\x9b");
  const ProcessResult r = CallPeer({}, answer);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err,
            "zorvanetic-call: answer not read: the answer's version is \"9\\x1b[2J\\u009b\", "
            "not \"1.0\"\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace zorvanetic
