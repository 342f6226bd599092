// Verify that the parsers read requests and answers into their fields and report bad ones.
#include "record/message_parser.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "message_owners.h"
#include "support/message_box_recorder.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic {
namespace {

using testing::AnswerOwner;
using testing::kWorkedAnswer;
using testing::kWorkedRequest;
using testing::MessageBoxRecorder;
using testing::RequestOwner;
using Columns = std::vector<std::pair<std::string, std::string>>;

// Columns count from 1. Turning the list into pairs lets one comparison check number, order, names
// and values together.
Columns Contents(const ParameterList& list) {
  Columns out;
  for (int32_t c = 1; c <= list.Columns(); ++c) out.emplace_back(list.Name(c), list.Value(c));
  return out;
}

constexpr std::string_view kVersionLine = "ZorvanetVersion:1.0\r\n";

TEST(ParseReceivedData, ReadsTheWorkedRequest) {
  MessageBoxRecorder boxes;
  RPCDataClass record;
  // The worked request carries 5000 in its own listening port line, so a 77 that survives the
  // parse shows that this line is not copied into the record.
  record.SetServerListeningPort(77);
  record.SetReceivedStream(kWorkedRequest);
  record.ParseReceivedData();
  EXPECT_EQ(record.ReceivedVersion(), "1.0");
  EXPECT_EQ(record.ClientAddress(), "192.0.2.20");
  EXPECT_EQ(record.ClientPort(), 1055);
  EXPECT_EQ(record.ClientHostName(), "WS01");
  EXPECT_EQ(record.ClientApplicationName(), "Orders");
  EXPECT_EQ(record.ServerAddress(), "192.0.2.10");
  EXPECT_EQ(record.ServerApplicationName(), "Stock");
  EXPECT_EQ(record.ServerFunctionName(), "GetPrice");
  EXPECT_EQ(record.ServerListeningPort(), 77);  // never read from a message
  EXPECT_EQ(Contents(record.Parameters()),
            (Columns{{"Item", "A-100"}, {"Qty", "3"}, {"Note", "two\r\nlines"}}));
  // The received text is kept unescaped and uncut, which is what makes a later parse of the same
  // record possible.
  EXPECT_EQ(record.ReceivedStream(), kWorkedRequest);
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST(ParseMessage, ReadsTheWorkedAnswerWithTheAnswerTable) {
  MessageBoxRecorder boxes;
  AnswerOwner owner;
  ParameterList params;
  // The table points into the owner's fields, so the owner must stay in place while the table is
  // in use.
  const auto keys = owner.Keys();
  // The result is an optional error, so false means that the parse ended without one. It does not
  // say that the version was accepted.
  EXPECT_FALSE(ParseMessage(kWorkedAnswer, owner.received_version, keys, params));
  EXPECT_EQ(owner.received_version, "1.0");
  EXPECT_EQ(owner.client_address, "192.0.2.20");
  EXPECT_EQ(owner.client_port, 1055);
  EXPECT_EQ(owner.client_host_name, "WS01");
  EXPECT_EQ(owner.client_application_name, "Orders");
  EXPECT_EQ(owner.server_port, 5000);
  EXPECT_EQ(owner.server_host_name, "SRV1");
  EXPECT_EQ(owner.server_application_name, "Stock");
  EXPECT_EQ(owner.server_function_name, "GetPrice");
  EXPECT_EQ(owner.function_return_message, "OK");
  EXPECT_EQ(Contents(params), (Columns{{"Price", "12.50"}}));
  EXPECT_TRUE(boxes.boxes().empty());
}

// Each case parses one request with the request table and checks fields and list.
TEST(ParseMessage, ReadsRequestsAsTheFormatAllows) {
  struct Case {
    const char* label;
    std::string body;  // after the version line
    // Only the address, port and function name of this owner are compared below, so a case that
    // needs another field must extend the checks as well.
    RequestOwner expected;
    Columns params;
  };
  auto fields = [](std::string address, std::string function) {
    RequestOwner o;
    o.received_version = "1.0";
    o.client_address = std::move(address);
    o.server_function_name = std::move(function);
    // Each body carries ClientPort:1 because a request without a readable port ends in a type
    // mismatch before the parameters are read.
    o.client_port = 1;
    return o;
  };
  // A parse that finds no complete first pair leaves one column with an empty name and value, not
  // a list of zero columns.
  const Columns none{{"", ""}};
  // A key counts only right after a CR LF, and its value only if another CR LF closes the line.
  // Parameters are looked up by number from 1 until a name or value line is missing, so their
  // order in the text is free but a gap hides the rest: with 1 and 3 present, only 1 is stored. A
  // column with an empty name is reused by the next parameter: number 1 with no name and value x,
  // then number 2 named B, leaves B alone. Blanks are stripped from fields but kept in parameters.
  const Case cases[] = {
      {"same key twice: first line wins",
       "ClientPort:1\r\nClientAddress:first\r\nClientAddress:second\r\n", fields("first", ""),
       none},
      {"key in lower case", "clientport:1\r\nclientaddress:low\r\n", fields("low", ""), none},
      {"keys in another order", "ServerFunctionName:F\r\nClientAddress:A\r\nClientPort:1\r\n",
       fields("A", "F"), none},
      {"blanks around values stripped, tabs kept",
       "ClientPort:  1 \r\nServerFunctionName: GetPrice  \r\nClientAddress:\tA\t\r\n",
       fields("\tA\t", "GetPrice"), none},
      {"key not at a line start", "ClientPort:1\r\nx ClientAddress:no\r\n", fields("", ""), none},
      {"key line without CR LF", "ClientPort:1\r\nClientAddress:cut", fields("", ""), none},
      {"lone LF is no line start", "ClientPort:1\r\nx\nClientAddress:no\r\n", fields("", ""), none},
      {"keys after the end line count", "ClientPort:1\r\nEOMflag:Yes\r\nClientAddress:late\r\n",
       fields("late", ""), none},
      {"dotless i and long s in a key", "ClientPort:1\r\nClıentAddreſs:found\r\n",
       fields("found", ""), none},
      {"unknown keys ignored", "ClientPort:1\r\nServerListeningPort:9\r\nOther:x\r\n",
       fields("", ""), none},
      {"parameter blanks kept",
       "ClientPort:1\r\nParameterName(1): a \r\nParameterValue(1):  b  \r\n",
       fields("", ""),
       {{" a ", "  b  "}}},
      {"parameters in the order 2, 1",
       "ClientPort:1\r\nParameterName(2):B\r\nParameterValue(2):b\r\n"
       "ParameterValue(1):a\r\nParameterName(1):A\r\n",
       fields("", ""),
       {{"A", "a"}, {"B", "b"}}},
      {"a gap ends the list",
       "ClientPort:1\r\nParameterName(1):A\r\nParameterValue(1):a\r\n"
       "ParameterName(3):C\r\nParameterValue(3):c\r\n",
       fields("", ""),
       {{"A", "a"}}},
      {"a missing value line ends the list",
       "ClientPort:1\r\nParameterName(1):A\r\nParameterValue(1):a\r\nParameterName(2):B\r\n"
       "ParameterName(3):C\r\nParameterValue(3):c\r\n",
       fields("", ""),
       {{"A", "a"}}},
      {"a value line without CR LF ends the list",
       "ClientPort:1\r\nParameterName(1):A\r\nParameterValue(1):a", fields("", ""), none},
      {"an empty first name is overwritten",
       "ClientPort:1\r\nParameterName(1):\r\nParameterValue(1):x\r\n"
       "ParameterName(2):B\r\nParameterValue(2):b\r\n",
       fields("", ""),
       {{"B", "b"}}},
      {"duplicate names kept as columns",
       "ClientPort:1\r\nParameterName(1):A\r\nParameterValue(1):1\r\n"
       "ParameterName(2):a\r\nParameterValue(2):2\r\n",
       fields("", ""),
       {{"A", "1"}, {"a", "2"}}},
      {"first line of each marker wins",
       "ClientPort:1\r\nParameterName(1):A\r\nParameterValue(1):first\r\n"
       "ParameterName(1):Z\r\nParameterValue(1):second\r\n",
       fields("", ""),
       {{"A", "first"}}},
      {"markers in any case",
       "ClientPort:1\r\nparametername(1):A\r\nPARAMETERVALUE(1):a\r\n",
       fields("", ""),
       {{"A", "a"}}},
      {"leading zero is another number",
       "ClientPort:1\r\nParameterName(01):A\r\nParameterValue(01):a\r\n", fields("", ""), none},
      {"values unescaped",
       "ClientPort:1\r\nParameterName(1):A\r\nParameterValue(1):x%10%13y\ry\nz\r\n",
       fields("", ""),
       {{"A", "x\r\ny\ry\nz"}}},
      {"non-ASCII kept",
       "ClientPort:1\r\nClientAddress: Città \r\nParameterName(1):Ünïcödé\r\n"
       "ParameterValue(1):😀 ſ ı\r\n",
       fields("Città", ""),
       {{"Ünïcödé", "😀 ſ ı"}}},
  };
  for (const Case& c : cases) {
    RequestOwner owner;
    ParameterList params;
    // An earlier entry shows that a parse replaces the list; if it appended, old would appear in
    // each comparison.
    params.SetParameterValue("old", Variant("list"));
    const auto keys = owner.Keys();
    EXPECT_FALSE(
        ParseMessage(std::string(kVersionLine) + c.body, owner.received_version, keys, params))
        << c.label;
    EXPECT_EQ(owner.client_address, c.expected.client_address) << c.label;
    EXPECT_EQ(owner.client_port, c.expected.client_port) << c.label;
    EXPECT_EQ(owner.server_function_name, c.expected.server_function_name) << c.label;
    EXPECT_EQ(Contents(params), c.params) << c.label;
  }
}

// Fields, names and values of every short length and some longer ones, each parsed
// into the same owner and list as the one before (so each replaces a text of another
// length), with a percent sign or an escape at the start, in the middle or at the end.
TEST(ParseMessage, TextsOfEveryLengthArriveWhole) {
  RequestOwner owner;
  ParameterList params;
  const auto keys = owner.Keys();
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 40; ++length) lengths.push_back(length);
  // These lie on and around 64 and 256, where a change of buffer size would be most likely to
  // show. The closing 20 puts a short text over one of 300, so leftovers of the longer one would
  // be seen.
  for (size_t length : {63, 64, 65, 255, 256, 257, 300, 20}) lengths.push_back(length);
  for (size_t length : lengths) {
    // An escape, an escape cut short, two in a row after a lone percent sign.
    const std::pair<std::string_view, std::string_view> marks[] = {{"", ""},
                                                                   {"%", "%"},
                                                                   {"%10%1", "%10%1"},
                                                                   {"%10%13", "\r\n"},
                                                                   {"%%10%13%10%13", "%\r\n\r\n"}};
    // The second text of a pair is what the value must become. A cut escape such as %10%1 stays as
    // written, and the lone percent sign in %%10%13 must not swallow the start of the escape
    // behind it.
    for (const auto& [mark, reverted] : marks) {
      // At length 0 the three positions coincide, so the mark is then the whole text.
      for (size_t at : {size_t{0}, length / 2, length}) {
        std::string text;
        // The filler cycles through a to z and holds no percent sign, so any escape in the text
        // comes from the mark.
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        std::string value = text;
        text.insert(at, mark);
        value.insert(at, reverted);
        const std::string label = std::to_string(length) + " \"" + text + "\"";
        // The N keeps the parameter name from being empty at length 0, where the column would
        // count as unused.
        const std::string request =
            std::string(kVersionLine) + "ClientPort:1\r\nClientAddress:" + text +
            "\r\nParameterName(1):N" + text + "\r\nParameterValue(1):" + text + "\r\n";
        EXPECT_FALSE(ParseMessage(request, owner.received_version, keys, params)) << label;
        // Fields are compared with the text as sent: %10%13 in an address stays as it is, and only
        // parameter values are unescaped.
        EXPECT_EQ(owner.client_address, text) << label;
        // The name keeps its escape while the value has it reverted, so the two halves of a column
        // follow different rules.
        EXPECT_EQ(Contents(params), (Columns{{"N" + text, value}})) << label;
        // The same with the value left in the text until it is read.
        HeldText held;
        held.Assign(request);
        EXPECT_FALSE(ParseMessage(held, owner.received_version, keys, params)) << label;
        EXPECT_EQ(Contents(params), (Columns{{"N" + text, value}})) << label;
      }
    }
  }
}

TEST(ParseMessage, WrongVersionChangesOnlyTheVersion) {
  struct Case {
    std::string text;
    std::string version;
    bool read;
  };
  const std::string rest = "\r\nClientAddress:A\r\nClientPort:1\r\nEOMflag:Yes\r\n";
  // The version key must open the text and is matched without regard to case, with the long s
  // counting as s. The value is compared as text after blanks are stripped: 1.00 differs from 1.0,
  // and a tab is not a blank, so a tab before 1.0 also makes it another version.
  const Case cases[] = {
      {"ZorvanetVersion:1.0" + rest, "1.0", true},
      {"zorvanetversion: 1.0 " + rest, "1.0", true},
      {"ZorvanetVersion:2.0" + rest, "2.0", false},
      {"ZorvanetVersion:1.00" + rest, "1.00", false},
      {"ZorvanetVersion:\t1.0" + rest, "\t1.0", false},
      {" ZorvanetVersion:1.0" + rest, "", false},
      {"\r\nZorvanetVersion:1.0" + rest, "", false},
      {"ZorvanetVersion:1.0", "", false},  // no CR LF at all
      {"ZorvanetVerſion:1.0" + rest, "1.0", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    RequestOwner owner;
    // A preset value tells a version that was written as empty from one that was not touched: when
    // the key is not found, the field becomes empty.
    owner.received_version = "before";
    owner.client_address = "before";
    ParameterList params;
    params.SetParameterValue("Kept", Variant("yes"));
    const auto keys = owner.Keys();
    // Another version is not reported as an error. A caller can tell a skipped message from a read
    // one only by the version field.
    EXPECT_FALSE(ParseMessage(c.text, owner.received_version, keys, params)) << c.text;
    EXPECT_EQ(owner.received_version, c.version) << c.text;
    EXPECT_EQ(owner.client_address, c.read ? "A" : "before") << c.text;
    // After a full parse the list was replaced, so Kept is gone and looking it up gives an empty
    // text.
    EXPECT_EQ(params.GetParameterValue("Kept"), c.read ? "" : "yes") << c.text;
  }
}

TEST(ParseMessage, AnswerWithAnotherVersionLeavesTheClientAsItWas) {
  AnswerOwner owner;
  owner.function_return_message = "previous";
  owner.server_port = 12;
  ParameterList params;
  params.SetParameterValue("Item", Variant("A-100"));
  std::string answer = kWorkedAnswer;
  // The first 1.0 in the answer is the one in its version line, so the rest of the message stays
  // valid and only the version can stop the parse.
  answer.replace(answer.find("1.0"), 3, "2.0");
  const auto keys = owner.Keys();
  EXPECT_FALSE(ParseMessage(answer, owner.received_version, keys, params));
  EXPECT_EQ(owner.received_version, "2.0");
  // A client that reuses its owner still sees the previous call's message here, so the version has
  // to be checked before the fields are used.
  EXPECT_EQ(owner.function_return_message, "previous");
  EXPECT_EQ(owner.server_port, 12);
  EXPECT_EQ(Contents(params), (Columns{{"Item", "A-100"}}));
}

TEST(ParseMessage, MissingTextKeysGiveEmptyText) {
  AnswerOwner owner;
  owner.function_return_message = "previous";
  owner.server_host_name = "previous";
  ParameterList params;
  std::string answer = kWorkedAnswer;
  // The key with its colon takes 22 characters, OK two and the CR LF two, so 26 removes exactly
  // this line and leaves its neighbours joined by one CR LF.
  answer.erase(answer.find("FunctionReturnMessage:OK\r\n"), 26);
  const auto keys = owner.Keys();
  EXPECT_FALSE(ParseMessage(answer, owner.received_version, keys, params));
  // A missing text key clears its field instead of keeping the old value, and the keys after it
  // are still read. A missing number, by contrast, is an error.
  EXPECT_EQ(owner.function_return_message, "");
  EXPECT_EQ(owner.server_host_name, "SRV1");
}

TEST(ParseMessage, ReturnMessageWithALineBreakArrivesCut) {
  std::string answer = kWorkedAnswer;
  // The raw break ends the field after first. What follows stands on a line of its own without a
  // known key, so it is ignored and the next keys are still found.
  answer.replace(answer.find("FunctionReturnMessage:OK\r\n"), 26,
                 "FunctionReturnMessage:first\r\nsecond\r\n");
  AnswerOwner owner;
  ParameterList params;
  const auto keys = owner.Keys();
  EXPECT_FALSE(ParseMessage(answer, owner.received_version, keys, params));
  EXPECT_EQ(owner.function_return_message, "first");
}

TEST(ParseReceivedData, ReportsABadNumberAndKeepsWhatItWrote) {
  struct Case {
    const char* label;
    std::string client_port_line;
    std::string text;
  };
  // The port must be a whole number within 32 bits: 2147483648 is one above the largest and
  // overflows, while 12a is a type mismatch. A line without its CR LF does not count, so
  // ClientPort:12 at the very end fails like a missing one.
  const Case cases[] = {
      {"missing", "", "Errore n.13: Type mismatch"},
      {"empty", "ClientPort: \r\n", "Errore n.13: Type mismatch"},
      {"not a number", "ClientPort:12a\r\n", "Errore n.13: Type mismatch"},
      {"no CR LF", "ClientPort:12", "Errore n.13: Type mismatch"},
      {"too large", "ClientPort:2147483648\r\n", "Errore n.6: Overflow"},
      {"too small", "ClientPort:-2147483649\r\n", "Errore n.6: Overflow"},
  };
  for (const Case& c : cases) {
    RPCDataClass record;
    record.SetReceivedStream(kWorkedRequest);
    record.ParseReceivedData();
    // Created after the good parse and before the bad one, so the single box counted below belongs
    // to the bad text.
    MessageBoxRecorder boxes;
    // The port line goes last so that the case without CR LF really ends the text. It also places
    // the host name ahead of the port, although the parser reads the port first.
    record.SetReceivedStream(
        "ZorvanetVersion:1.0\r\nClientAddress:new\r\nClientHostName:new\r\n"
        "ServerFunctionName:new\r\nParameterName(1):P\r\n"
        "ParameterValue(1):p\r\n" +
        c.client_port_line);
    record.ParseReceivedData();
    ASSERT_EQ(boxes.boxes().size(), 1u) << c.label;
    EXPECT_EQ(boxes.boxes()[0].text, c.text) << c.label;
    EXPECT_EQ(boxes.boxes()[0].title, "Server ParseReceivedData") << c.label;
    // Fields are filled in the order of the key table, not of the text. The address comes before
    // the port and is already new; the port and what follows it keep the values of the first
    // request.
    EXPECT_EQ(record.ClientAddress(), "new") << c.label;
    EXPECT_EQ(record.ClientPort(), 1055) << c.label;
    EXPECT_EQ(record.ClientHostName(), "WS01") << c.label;
    EXPECT_EQ(record.ServerFunctionName(), "GetPrice") << c.label;
    // Parameters are read after the fields, so the three columns of the worked request survive and
    // the new P is not stored.
    EXPECT_EQ(record.Parameters().Columns(), 3) << c.label;
  }
}

TEST(ParseMessage, AnswerParserReturnsItsErrorAndShowsNothing) {
  AnswerOwner owner;
  ParameterList params;
  std::string answer = kWorkedAnswer;
  answer.replace(answer.find("ServerPort:5000"), 15, "ServerPort:x");
  const auto keys = owner.Keys();
  MessageBoxRecorder boxes;
  // The parser only hands the error back. The box in the previous test comes from
  // ParseReceivedData, so code that calls the parser directly has to show or pass on the error
  // itself.
  std::optional<Error> error = ParseMessage(answer, owner.received_version, keys, params);
  ASSERT_TRUE(error);
  EXPECT_EQ(ErrorBoxText(error->Number(), error->Description()), "Errore n.13: Type mismatch");
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(owner.client_application_name, "Orders");
  // The host name follows the port in the answer's key table, so it was not reached and still has
  // its initial empty value, although its line is in the text.
  EXPECT_EQ(owner.server_host_name, "");
}

// A request with `count` parameters numbered 1 to count.
std::string ManyParameters(int32_t count) {
  // The port line is required here as well; without it the parse would fail before reaching the
  // first parameter.
  std::string text = "ZorvanetVersion:1.0\r\nClientPort:1\r\n";
  for (int32_t i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    text += "ParameterName(" + n + "):P" + n + "\r\nParameterValue(" + n + "):" + n + "\r\n";
  }
  return text + "EOMflag:Yes\r\n";
}

TEST(ParseMessage, ParameterCounterStopsAt32767) {
  struct Case {
    int32_t count;
    int32_t stored;
    bool reported;
  };
  // The counter steps on after each stored column. With 32766 it reaches 32767, finds no such line
  // and ends normally. With 32767 the last column is stored and the step to 32768 overflows. A
  // column numbered 32768 is therefore out of reach and gives the same result.
  const Case cases[] = {{32766, 32766, false}, {32767, 32767, true}, {32768, 32767, true}};
  for (const Case& c : cases) {
    RequestOwner owner;
    ParameterList params;
    const auto keys = owner.Keys();
    std::optional<Error> error =
        ParseMessage(ManyParameters(c.count), owner.received_version, keys, params);
    EXPECT_EQ(params.Columns(), c.stored) << c.count;
    // The last column is complete even when an error is returned, so the overflow costs none of
    // the columns stored before it.
    EXPECT_EQ(params.Value(c.stored), std::to_string(c.stored)) << c.count;
    ASSERT_EQ(error.has_value(), c.reported) << c.count;
    if (c.reported) {
      EXPECT_EQ(error->Number(), 6);
      EXPECT_EQ(error->Description(), "Overflow");
    }
  }
}

TEST(ParseReceivedData, ParsingTwiceGivesTheSameFields) {
  RPCDataClass record;
  // The fourth parameter stands behind the end line, which does not stop the search, so it counts
  // as an ordinary column.
  record.SetReceivedStream(kWorkedRequest + "ParameterName(4):Late\r\nParameterValue(4):x\r\n");
  record.ParseReceivedData();
  TextArray first;
  record.GetParametersList(first);
  record.ParseReceivedData();
  TextArray second;
  record.GetParametersList(second);
  // The second parse starts the list afresh; if it added to the first, there would be eight
  // columns.
  EXPECT_EQ(first, second);
  EXPECT_EQ(record.Parameters().Columns(), 4);
  EXPECT_EQ(record.ClientPort(), 1055);
}

// Bytes the heap hands out now, by the allocator's own count (none under a sanitizer,
// whose allocator keeps its own).
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  // The first count covers blocks inside the heap and the second those mapped separately. Large
  // blocks may be mapped, so a big table could escape a test that looked at only one of them.
  return info.uordblks + info.hblkhd;
}

// A parameter line far ahead of the ones before it is kept by what it is, not by its
// number: a request of a few lines must not make its record hold a table for every
// number below (a peer could make each held request cost a megabyte).
TEST(ParseReceivedData, FarParameterNumbersCostOnlyTheirLines) {
  {
    // A trial block of 256 KiB shows whether the counters react to an allocation at all. It is
    // freed at the end of this scope, before the real measurements begin.
    const size_t before = HeapInUse();
    std::vector<char> probe(256 * 1024, 1);
    if (HeapInUse() - before < probe.size()) GTEST_SKIP() << "the heap's use cannot be seen here";
  }
  // In each case number 1 is missing, so no parameter can be stored yet, whatever the other lines
  // hold. In the last one number 2 is complete but still has to wait for number 1.
  const char* const cases[] = {
      "ParameterName(32767):far\r\n",
      "ParameterValue(32767):far\r\nParameterName(32766):near\r\n",
      "ParameterName(2):b\r\nParameterValue(32000):x\r\nParameterValue(2):y\r\n",
  };
  for (const char* lines : cases) {
    SCOPED_TRACE(lines);
    MessageBoxRecorder boxes;
    // Taken after the recorder exists and before the record is made, so the difference covers the
    // record, its text and what the parser keeps.
    const size_t before = HeapInUse();
    auto record = std::make_unique<RPCDataClass>();
    record->SetReceivedStream(std::string(kVersionLine) + "ClientPort:1\r\n" + lines +
                              "EOMflag:Yes\r\n");
    record->ParseReceivedData();
    // The limit of 16 KiB leaves room for the record and a few lines, but not for a table with an
    // entry for each of some 32000 numbers.
    EXPECT_LT(HeapInUse() - before, 16u * 1024);
    // The search stops at the missing number 1, which leaves the single empty column of a list
    // without parameters.
    EXPECT_EQ(record->Parameters().Columns(), 1);
    EXPECT_EQ(record->Parameters().Name(1), "");
    // The lines kept still count once the missing ones arrive.
    record->AppendReceived("ParameterName(1):a\r\nParameterValue(1):1\r\n");
    // The appended lines lie behind the end line and complete pair 1. The text is parsed as a
    // whole again, so the column that was empty now gets its name.
    record->ParseReceivedData();
    EXPECT_EQ(record->Parameters().Name(1), "a");
    EXPECT_TRUE(boxes.boxes().empty());
  }
}

}  // namespace
}  // namespace zorvanetic
