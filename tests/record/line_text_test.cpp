// Verify that the setters refuse text holding CR or LF where it would travel unescaped, and that
// the composers refuse only a CR LF pair, pass a lone CR or LF, and never end a line early.
#include "zorvanetic/record/line_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "message_owners.h"
#include "record/end_of_message_detector.h"
#include "record/message_parser.h"
#include "record/parameter_list_impl.h"
#include "support/message_box_recorder.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/message_composer.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic {
namespace {

using testing::AnswerOwner;
using testing::MessageBoxRecorder;
using testing::RequestOwner;

// Each text holds a CR or an LF: as a pair, alone, or at the end. Written unescaped into a
// message, the first would start a line of its own that reads as the end-of-message line.
const char* const kBreakingTexts[] = {"N\r\nEOMflag:Yes", "a\rb", "a\nb", "\r", "\n", "x\r\n"};

// What the composers refuse: a CR LF pair, which would end the line early.
bool EndsALine(const std::string& text) { return text.find("\r\n") != std::string::npos; }

// Runs `call` and requires an `Error` with both the number and the description given here. A call
// that returns normally is reported as a failure without stopping the test, and an exception of
// another type is not caught here.
void ExpectInvalidArgument(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 5);
    EXPECT_EQ(e.Description(), "Invalid procedure call or argument");
  }
}

// Everything a record would send, so "nothing changed" covers every field and the list.
std::string Snapshot(const RPCDataClass& record) {
  TextArray list;
  record.GetParametersList(list);
  // The arguments are constant, so two snapshots differ only when the record itself has changed.
  std::string out = record.PrepareMessage(Variant(int32_t{1}), Variant("host"));
  for (int32_t c = 1; c <= list.UpperBound(2); ++c) out += "|" + list.At(1, c);
  return out;
}

struct RecordSetter {
  const char* name;
  std::function<void(RPCDataClass&, const std::string&)> set;
};

TEST(LineText, RecordRefusesLineBreaksWhereTheyWouldTravelUnescaped) {
  const RecordSetter setters[] = {
      {"ServerApplicationName",
       [](RPCDataClass& r, const std::string& t) { r.SetServerApplicationName(t); }},
      {"ServerFunctionName",
       [](RPCDataClass& r, const std::string& t) { r.SetServerFunctionName(t); }},
      {"FunctionReturnMessage",
       [](RPCDataClass& r, const std::string& t) { r.SetFunctionReturnMessage(t); }},
      {"SetParameterValue name",
       [](RPCDataClass& r, const std::string& t) { r.SetParameterValue(t, Variant("v")); }},
      {"SetParametersList name",
       [](RPCDataClass& r, const std::string& t) {
         // Row 1 holds the names. The bad name sits in the second column, after a good one, so a
         // setter that stored columns before checking them all would leave "fine" behind and
         // change the snapshot.
         TextArray list = TextArray::Make2D(2, 2);
         list.At(1, 1) = "fine";
         list.At(1, 2) = t;
         r.SetParametersList(list);
       }},
  };
  for (const RecordSetter& setter : setters) {
    for (const char* text : kBreakingTexts) {
      SCOPED_TRACE(std::string(setter.name) + " with " + ::testing::PrintToString(text));
      // A new record for each text, with its fields filled first, so that a refused call which
      // cleared or overwrote one of them would show in the snapshot.
      RPCDataClass record;
      record.SetServerApplicationName("App");
      record.SetServerFunctionName("Fn");
      record.SetFunctionReturnMessage("OK");
      record.SetParameterValue("Kept", Variant("1"));
      const std::string before = Snapshot(record);
      ExpectInvalidArgument([&] { setter.set(record, text); });
      EXPECT_EQ(Snapshot(record), before);
    }
    // Only CR and LF are grounds for refusal. The words of the end-of-message line are harmless
    // inside a value, since no line break comes before them.
    RPCDataClass record;
    EXPECT_NO_THROW(setter.set(record, "lone % and : and EOMflag:Yes are fine")) << setter.name;
  }
}

TEST(LineText, ParameterValuesKeepTheirEscaping) {
  RPCDataClass record;
  record.SetParameterValue("Note", Variant("two\r\nlines, a lone \r and a lone \n"));
  const std::string answer = record.PrepareMessage(Variant(int32_t{1}), Variant("h"));
  // Only the CR LF pair is escaped; the lone CR and LF travel as they are. The last CR LF in the
  // searched text is the line's own end.
  EXPECT_NE(answer.find("ParameterValue(1):two%10%13lines, a lone \r and a lone \n\r\n"),
            std::string::npos);
}

// A request parsed with a lone CR or LF in the fields and names that travel unescaped is
// echoed with them unchanged, byte for byte; a CR LF pair is still refused.
TEST(LineText, PrepareMessageSendsALoneCrOrLfUnchanged) {
  RPCDataClass record;
  record.SetReceivedStream(
      "ZorvanetVersion:1.0\r\nClientAddress:10.0.0.1\n\r\nClientPort:7\r\n"
      "ClientHostName:W\rS\r\nClientApplicationName:\nApp\r\nServerApplicationName:S\r\r\n"
      "ServerFunctionName:F\nG\r\nParameterName(1):a\rb\r\nParameterValue(1):x\ry\r\n"
      "ParameterName(2):\n\r\nParameterValue(2):2\r\nEOMflag:Yes\r\n");
  ASSERT_FALSE(record.ParseRequest());
  EXPECT_EQ(record.PrepareMessage(Variant(int32_t{5000}), Variant("h\ro\nst")),
            "ZorvanetVersion:1.0\r\nClientAddress:10.0.0.1\n\r\nClientPort:7\r\n"
            "ClientHostName:W\rS\r\nClientApplicationName:\nApp\r\nServerPort:5000\r\n"
            "ServerHostName:h\ro\nst\r\nServerApplicationName:S\r\r\nServerFunctionName:F\nG\r\n"
            "FunctionReturnMessage:\r\nParameterName(1):a\rb\r\nParameterValue(1):x\ry\r\n"
            "ParameterName(2):\n\r\nParameterValue(2):2\r\nEOMflag:Yes\r\n");
  for (const char* server_host : {"h\r\n", "\r\nEOMflag:Yes", "a\r\r\nb"}) {
    ExpectInvalidArgument(
        [&] { record.PrepareMessage(Variant(int32_t{5000}), Variant(server_host)); });
  }
}

// The server name is an argument and not a stored field, so no setter has checked it and the
// refusal has to come from composing.
TEST(LineText, PrepareMessageRefusesAServerNameThatWouldBreakItsLine) {
  RPCDataClass record;
  ExpectInvalidArgument(
      [&] { record.PrepareMessage(Variant(int32_t{1}), Variant("SRV\r\nEOMflag:Yes")); });
}

// Random fields built from pieces that matter to the line structure.
class RandomText {
 public:
  // The seed fixes the sequence of draws, so a failing seed can be run again. The results of the
  // distributions may differ between standard libraries, so the same seed need not give the same
  // text everywhere.
  explicit RandomText(uint32_t seed) : engine_(seed) {}

  // Joins zero to five pieces, so the result may be empty, and a "\r" next to a "\n" forms a pair
  // that neither piece holds.
  std::string Next() {
    static const char* const kPieces[] = {"a",
                                          "Z",
                                          " ",
                                          "\r",
                                          "\n",
                                          "\r\n",
                                          "%10%13",
                                          "EOMflag:Yes",
                                          "\r\nEOMflag: yes",
                                          "Città",
                                          "€",
                                          "\xF0\x9F\x98\x80",
                                          ":",
                                          "ParameterName(1):",
                                          "\x80"};
    std::uniform_int_distribution<int> count(0, 5);
    std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
    std::string out;
    for (int n = count(engine_); n > 0; --n) out += kPieces[pick(engine_)];
    return out;
  }
  // Mostly clean text, so that the lines of both outcomes get exercised.
  std::string Field() { return Chance(4) ? Next() : Clean(); }
  // Dropping CR and LF from a normal draw keeps the awkward rest: "\r\nEOMflag: yes" becomes
  // "EOMflag: yes", which looks like the end line but cannot start one.
  std::string Clean() {
    std::string out;
    for (char c : Next()) {
      if (c != '\r' && c != '\n') out += c;
    }
    return out;
  }
  // True once in `one_in` draws on average. `Field` thus takes unfiltered text about one time in
  // four, and fewer fields than that break a line, since such text may hold no CR or LF.
  bool Chance(int one_in) { return std::uniform_int_distribution<int>(1, one_in)(engine_) == 1; }
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }

 private:
  std::mt19937 engine_;
};

// Splits at CR LF only, so a lone CR or LF stays inside its line where the caller can look for it.
// "a\r\nb\r\n" gives "a" and "b", with `start` ending at 6, the size of the text.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

struct ExpectedLine {
  std::string key;
  std::string value;
  // Lines are held to the strict rule unless marked, so the header lines built from just a key and
  // a value may hold no CR or LF at all.
  bool escaped = false;
};

std::vector<ExpectedLine> ParameterLines(const ParameterList& params) {
  std::vector<ExpectedLine> lines;
  for (int32_t i = 1; i <= params.Columns(); ++i) {
    lines.push_back({"ParameterName(" + std::to_string(i) + "):", params.Name(i)});
    // The value is expected in its escaped form, as it travels, and is the one kind of line marked
    // as allowed to hold a lone CR or LF.
    lines.push_back(
        {"ParameterValue(" + std::to_string(i) + "):", ConvertVbCrLf(params.Value(i)), true});
  }
  lines.push_back({"EOMflag:", "Yes"});
  return lines;
}

// The oracle: the lines are exactly the expected ones, a lone CR or LF where a field held one,
// the end-of-message line is found only at the end, and the text reads back.
void ExpectLines(const std::string& text, std::vector<ExpectedLine> expected,
                 const ParameterList& params) {
  for (ExpectedLine& line : ParameterLines(params)) expected.push_back(line);
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], expected[i].key + expected[i].value) << "line " << i;
  }
  EndOfMessageDetector before_last;
  EXPECT_FALSE(before_last.Feed(std::string_view(text).substr(0, text.size() - 13)));
  EndOfMessageDetector whole;
  EXPECT_TRUE(whole.Feed(text));
}

// Parses `text` with `Owner`'s key table and checks that the parameters came back.
template <typename Owner>
Owner ReadBack(const std::string& text, const ParameterList& sent) {
  Owner owner;
  ParameterList read;
  const auto keys = owner.Keys();
  // `ParseMessage` returns true on failure, so false is the good outcome here.
  EXPECT_FALSE(ParseMessage(text, owner.received_version, keys, read));
  EXPECT_EQ(read.Columns(), sent.Columns());
  // The smaller count bounds the loop because a mismatch above does not stop the test, and reading
  // past either list must be avoided.
  for (int32_t i = 1; i <= std::min(sent.Columns(), read.Columns()); ++i) {
    EXPECT_EQ(read.Name(i), sent.Name(i));
    // The round trip is not exact for a value that already held "%10%13": it comes back as CR LF.
    // The expected value therefore goes through both conversions too.
    EXPECT_EQ(read.Value(i), RevertVbCrLf(ConvertVbCrLf(sent.Value(i))));
  }
  return owner;
}

ParameterList RandomParameters(RandomText& random, bool& breaks_a_line) {
  ParameterList params;
  for (int n = random.Between(0, 4); n > 0; --n) {
    std::string name = random.Field();
    breaks_a_line |= EndsALine(name);
    ParameterListAccess::Of(params).StoreParsed(name.empty() ? "n" : name,
                                                random.Next());  // values may hold anything
  }
  return params;
}

// Parsing drops the blanks around a header value, so the tests strip the sent text before
// comparing it with the parsed field. Parameter names and values are compared with their blanks.
std::string Stripped(const std::string& text) { return std::string(text::StripBlanks(text)); }

TEST(LineText, ComposedAnswersNeverEndALineEarly) {
  MessageBoxRecorder boxes;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomText random(seed);
    const std::string address = random.Field(), host = random.Field(), app = random.Field();
    const std::string server_app = random.Field(), function = random.Field();
    const std::string message = random.Field(), server_host = random.Field();
    bool breaks = false;
    for (const std::string* field :
         {&address, &host, &app, &server_app, &function, &message, &server_host}) {
      breaks |= EndsALine(*field);
    }
    const ParameterList params = RandomParameters(random, breaks);
    const AnswerFields fields{address, 1055, host, app, server_app, function, message};
    if (breaks) {
      ExpectInvalidArgument(
          [&] { ComposeAnswer(fields, params, Variant(int32_t{5000}), Variant(server_host)); });
      continue;
    }
    const std::string text =
        ComposeAnswer(fields, params, Variant(int32_t{5000}), Variant(server_host));
    const std::vector<ExpectedLine> expected = {
        {"ZorvanetVersion:", "1.0"},       {"ClientAddress:", address},
        {"ClientPort:", "1055"},           {"ClientHostName:", host},
        {"ClientApplicationName:", app},   {"ServerPort:", "5000"},
        {"ServerHostName:", server_host},  {"ServerApplicationName:", server_app},
        {"ServerFunctionName:", function}, {"FunctionReturnMessage:", message}};
    ExpectLines(text, expected, params);
    const AnswerOwner owner = ReadBack<AnswerOwner>(text, params);
    EXPECT_EQ(owner.client_address, Stripped(address));
    EXPECT_EQ(owner.server_host_name, Stripped(server_host));
    EXPECT_EQ(owner.function_return_message, Stripped(message));
    EXPECT_EQ(owner.server_function_name, Stripped(function));
  }
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST(LineText, ComposedRequestsNeverEndALineEarly) {
  MessageBoxRecorder boxes;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomText random(seed);
    const std::string app = random.Field(), address = random.Field();
    const std::string server_app = random.Field(), function = random.Field();
    const std::string local_ip = random.Field(), local_host = random.Field();
    bool breaks = false;
    for (const std::string* field :
         {&app, &address, &server_app, &function, &local_ip, &local_host}) {
      breaks |= EndsALine(*field);
    }
    const ParameterList params = RandomParameters(random, breaks);
    const RequestFields fields{app, address, 5000, server_app, function};
    const LocalEndpoint socket{[&] { return local_ip; }, [] { return 1055; },
                               [&] { return local_host; }};
    std::string text;
    if (breaks) {
      ExpectInvalidArgument([&] { ComposeRequest(text, fields, params, socket); });
      continue;
    }
    ComposeRequest(text, fields, params, socket);
    const std::vector<ExpectedLine> expected = {
        {"ZorvanetVersion:", "1.0"},      {"ClientAddress:", local_ip},
        {"ClientPort:", "1055"},          {"ClientHostName:", local_host},
        {"ClientApplicationName:", app},  {"ServerAddress:", address},
        {"ServerListeningPort:", "5000"}, {"ServerApplicationName:", server_app},
        {"ServerFunctionName:", function}};
    ExpectLines(text, expected, params);
    const RequestOwner owner = ReadBack<RequestOwner>(text, params);
    EXPECT_EQ(owner.server_address, Stripped(address));
    EXPECT_EQ(owner.client_host_name, Stripped(local_host));
    EXPECT_EQ(owner.server_application_name, Stripped(server_app));
  }
  EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
}  // namespace zorvanetic
