// Verify that the linear parser gives exactly the results of the repeated whole-text searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "message_owners.h"
#include "record/message_parser.h"
#include "reference_comparison.h"
#include "search_reference.h"
#include "support/message_box_recorder.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic {
namespace {

using testing::AnswerOwner;
using testing::MessageBoxRecorder;
using testing::RequestOwner;
using Columns = std::vector<std::pair<std::string, std::string>>;

// How often the random messages reached the paths worth comparing.
struct Reached {
  int parameters = 0;  // a list rebuilt with at least one named column
  int errors = 0;
};

// Runs both parsers from the same starting fields and compares every output.
void ExpectSameAsReference(const std::string& text, const std::string& label,
                           Reached* reached = nullptr) {
  AnswerOwner start;
  start.client_address = "old address";
  start.client_port = 99;
  start.function_return_message = "old message";
  reference::ParseOutcome outcome;
  ASSERT_EQ(reference::DifferenceFromReference(text, start, &outcome), "") << label;
  if (reached != nullptr) {
    reached->parameters += outcome.params_rebuilt && !outcome.params.front().first.empty();
    reached->errors += outcome.error != 0;
  }
}

TEST(ParserReference, AgreesOnTrickyMessages) {
  const std::string v = "ZorvanetVersion:1.0\r\n";
  const std::string tricky[] = {
      testing::kWorkedAnswer,
      testing::kWorkedRequest,
      v + "ClientPort:1\r\nServerPort:2\r\nClientAddress:a\r\nClientAddress:b\r\n",
      v + "clientport:1\r\nserverport:2\r\nfunctionreturnmessage: ok \r\n",
      v + "ServerPort:2\r\nClientPort:1\r\nParameterValue(2):b\r\nParameterName(2):B\r\n"
          "ParameterName(1):A\r\nParameterValue(1):a\r\n",
      v + "ClientPort:1\r\nServerPort:2\r\nParameterName(1):A\r\nParameterValue(1):a\r\n"
          "ParameterName(3):C\r\nParameterValue(3):c\r\n",
      v + "ClientPort:1\r\nServerPort:2\r\nParameterName(1):A\r\nParameterValue(1):a",
      v + "ClientPort:1\r\nServerPort:2\r\nParameterName(1):A\r\nParameterName(1):B\r\n"
          "ParameterValue(1):%10%13\r\n",
      v + "ClıentPort:1\r\nServerPort:2\r\nClientAddreſs:x\r\nParameterName(1):ı\r\n"
          "ParameterValue(1):ſ\r\n",
      v + "ClientPort:1\rServerPort:2\n\r\nServerPort:3\r\nClientPort:4",
      v + "ClientPort:1\r\nServerPort:99999999999\r\n",
      v + "ServerPort:2\r\n",
      v + "ClientPort:\xff\r\nServerPort:2\r\n",
      v + "ClientPort:1\r\nServerPort:2\r\nClient\xc5\r\nParameterName(1):\xc5\r\n"
          "ParameterValue(1):\xbf\xc5\r\n",
      v + "ClientPort:1\r\nServerPort:2\r\n\r\n\r\nParameterName(1):\r\nParameterValue(1):\r\n",
      "zorvanetversion: 1.0 \r\nClientPort:1\r\nServerPort:2\r\n",
      "ZorvanetVersion:2.0\r\nClientPort:1\r\n",
      "ZorvanetVersion:1.0",
      " ZorvanetVersion:1.0\r\n",
      "ZorvanetVersion:1.0\r\n\r\nClientPort:5\r\n\r\nServerPort:6\r\n",
      // Markers compared a word at a time: mixed case, a non-ASCII byte inside or just
      // after, and cut short by the end of the text.
      v + "ClientPort:1\r\nServerPort:2\r\nParaMeterNAME(1):A\r\nparameterVALUE(1):ſ\r\n"
          "ParameterName(2",
      v + "ClientPort:1\r\nServerPort:2\r\nParameterName(1):A\r\nParameterValue(1):a\r\n"
          "ParameterNamę(2):B\r\nParameterValue(2):b\r\n",
      v + "ClientPort:1\r\nServerPort:2\r\nParameterName(1)ſ:A\r\nParameterValue(1):a\r\n",
      v + "ClientPort:1\r\nServerPort:2\r\nParameterName(1):A\r\nParameterVal",
      v + "ClientPort:1\r\nServerPort:2\r\nParameterName(1):A\r\nParameterValue(1):",
  };
  for (const std::string& text : tricky) ExpectSameAsReference(text, text);
}

// A list parsed into again keeps nothing of the parse before: fewer columns, an
// empty name overwritten, shorter texts in reused storage.
TEST(ParserReference, ReparsingIntoTheSameListLeavesNothingBehind) {
  const std::string v = "ZorvanetVersion:1.0\r\nClientPort:1\r\nServerPort:2\r\n";
  const std::string texts[] = {
      v + "ParameterName(1):Alpha\r\nParameterValue(1):long value one\r\n"
          "ParameterName(2):Beta\r\nParameterValue(2):two\r\n"
          "ParameterName(3):Gamma\r\nParameterValue(3):three\r\n",
      v + "ParameterName(1):\r\nParameterValue(1):x\r\nParameterName(2):B\r\n"
          "ParameterValue(2):b\r\n",
      v + "ParameterName(1):A\r\nParameterValue(1):\r\n",
      v,
  };
  const Columns expected[] = {
      {{"Alpha", "long value one"}, {"Beta", "two"}, {"Gamma", "three"}},
      {{"B", "b"}},
      {{"A", ""}},
      {{"", ""}},
  };
  AnswerOwner owner;
  ParameterList params;
  const auto keys = owner.Keys();
  for (size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_FALSE(ParseMessage(texts[i], owner.received_version, keys, params)) << i;
    Columns got;
    for (int32_t c = 1; c <= params.Columns(); ++c)
      got.emplace_back(params.Name(c), params.Value(c));
    EXPECT_EQ(got, expected[i]) << i;
    EXPECT_EQ(params.GetParameterValue(i == 0 ? "gamma" : "b"), i == 0   ? "three"
                                                                : i == 1 ? "b"
                                                                         : "");
  }
}

// Hundreds of parameters whose lines come in other orders than the usual one: the
// parser keeps the lines of parameters it cannot store yet, and gives them out in
// number order once the gap before them is filled.
TEST(ParserReference, AgreesOnManyParametersInAnyOrder) {
  const std::string head = "ZorvanetVersion:1.0\r\nClientPort:1\r\nServerPort:2\r\n";
  constexpr int kCount = 300;
  auto line = [](bool name, int i) {
    return std::string(name ? "ParameterName(" : "ParameterValue(") + std::to_string(i) +
           "):" + (name ? "N" : "v") + std::to_string(i) + "\r\n";
  };
  std::string names_then_values = head;
  std::string backwards = head;
  std::string values_first_with_a_late_first = head;
  for (int i = 1; i <= kCount; ++i) names_then_values += line(true, i);
  for (int i = 1; i <= kCount; ++i) names_then_values += line(false, i);
  for (int i = kCount; i >= 1; --i) backwards += line(false, i) + line(true, i);
  for (int i = 2; i <= kCount; ++i)
    values_first_with_a_late_first += line(false, i) + line(true, i);
  values_first_with_a_late_first += line(true, 1) + line(false, 1);
  std::string shuffled = head;
  std::vector<std::string> lines;
  for (int i = 1; i <= kCount; ++i)
    lines.push_back(line(i % 7 != 0, i)), lines.push_back(line(i % 7 == 0, i));
  std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
  for (const std::string& l : lines) shuffled += l;
  for (const std::string* text :
       {&names_then_values, &backwards, &values_first_with_a_late_first, &shuffled}) {
    ExpectSameAsReference(*text, text->substr(head.size(), 60));
  }
}

// Every key of both tables and both parameter markers with one byte changed, at each
// position: a letter in the other case still matches, a letter turned into another,
// a byte off by the case bit that is no letter (':' against 0x1A) or a non-ASCII byte
// does not, while the key it was made from matches a later line.
TEST(ParserReference, AgreesOnKeysWithOneByteChanged) {
  const std::string v = "ZorvanetVersion:1.0\r\n";
  RequestOwner request_owner;
  AnswerOwner answer_owner;
  std::vector<std::string> keys = {"ParameterName(1):", "ParameterValue(1):"};
  for (const MessageTable& table : {request_owner.Keys(), answer_owner.Keys()}) {
    for (size_t k = 0; k < table.keys.size(); ++k) {
      if (table.texts[k] != nullptr || table.numbers[k] != nullptr) {
        keys.emplace_back(table.keys[k].text);
      }
    }
  }
  auto changes = [](unsigned char c) {
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    std::vector<unsigned char> out = {static_cast<unsigned char>(c ^ (letter ? 0x01 : 0x20)), 0xC5};
    if (letter) out.push_back(static_cast<unsigned char>(c ^ 0x20));
    return out;
  };
  for (const std::string& key : keys) {
    for (size_t i = 0; i < key.size(); ++i) {
      for (unsigned char changed : changes(static_cast<unsigned char>(key[i]))) {
        std::string line = key;
        line[i] = static_cast<char>(changed);
        const std::string text = v + line + "7\r\nClientPort:1\r\nServerPort:2\r\n" + key +
                                 "8\r\nParameterName(1):A\r\nParameterValue(1):a\r\n";
        const std::string label =
            key + " byte " + std::to_string(i) + " as " + std::to_string(static_cast<int>(changed));
        RequestOwner request_start;
        EXPECT_EQ(reference::DifferenceFromReference(text, request_start), "") << label;
        ExpectSameAsReference(text, label);
      }
    }
  }
}

// A table whose keys share their first word, or are shorter than one: a line that
// starts with several of them gives each its value, in whatever order the lines come.
constexpr auto kSharedHeads = record::WithUniqueHeads(std::array<record::PreparedKey, 7>{{
    std::string_view("Cli"),
    std::string_view("ClientAd"),
    std::string_view("ClientAddress:"),
    std::string_view("ClientAddress:Extra"),
    std::string_view("ClientPort:"),
    std::string_view("ServerPort:"),
    std::string_view("Serv"),
}});

struct SharedHeadsOwner {
  std::string received_version;
  std::string short_key, head_only, whole, longer, short_after;
  int32_t client_port = 0, server_port = 0;

  MessageTable Keys() {
    MessageTable table;
    table.keys = kSharedHeads;
    table.texts = {&short_key, &head_only, &whole, &longer, nullptr, nullptr, &short_after};
    table.numbers = {nullptr, nullptr, nullptr, nullptr, &client_port, &server_port};
    return table.Told();
  }
};

TEST(ParserReference, AgreesOnKeysThatShareTheirFirstWord) {
  const std::string v = "ZorvanetVersion:1.0\r\n";
  const std::string texts[] = {
      v + "ClientAddress:ExtraValue\r\nClientPort:1\r\n",
      v + "ClientPort:1\r\nClientAddress:plain\r\nClientAddress:ExtraLater\r\n",
      v + "clientadDRESS:Extra\r\nCLIENTPORT:2\r\nClientAd\r\n",
      v + "ClientAdx\r\nClix\r\nClientAddress:Extr\r\nClientPort:3\r\nServerPort:4\r\n",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(reference::DifferenceFromReference(text, SharedHeadsOwner{}), "") << text;
  }
}

// Random messages made of lines: a separator (mostly CR LF), a key or marker, and a
// value, so that keys, duplicates, gaps and broken lines all come up often.
TEST(ParserReference, AgreesOnRandomMessages) {
  const std::string starts[] = {"ZorvanetVersion:1.0", "zorvanetversion: 1.0 ",
                                "ZorvanetVerſion:1.0", "ZorvanetVersion:1.0",
                                "ZorvanetVersion:",    "x"};
  const std::string separators[] = {"\r\n", "\r\n", "\r\n", "\r\n",  "\r\n",
                                    "\r",   "\n",   "",     "\r\r\n"};
  const std::string keys[] = {"ClientAddress:",
                              "clientaddress:",
                              "ClientPort:",
                              "ClıentPort:",
                              "ServerPort:",
                              "SERVERPORT:",
                              "ServerHostName:",
                              "FunctionReturnMessage:",
                              "ClientApplicationName:",
                              "ParameterName(1):",
                              "ParameterValue(1):",
                              "ParameterName(2):",
                              "parametervalue(2):",
                              "ParameterName(3):",
                              "ParameterValue(3):",
                              "PARAMETERNAME(4):",
                              "ParameterValue(4):",
                              "ParameterName(01):",
                              "ParameterValue(12):",
                              "ParameterName(",
                              "EOMflag:Yes",
                              "Other:",
                              ""};
  const std::string values[] = {"",       " ",   "7",   " 8 ", "-1",   "99999999999", "x",
                                "%10%13", "ſ",   "ı",   "à",   "😀",    "\xc5",        "\xbf",
                                "\xff",   "A B", "1.0", "):",  "\tt\t"};
  std::mt19937 random(11);
  Reached reached;
  for (int round = 0; round < 6000; ++round) {
    std::string text = starts[random() % std::size(starts)];
    // Most messages carry valid numbers so that the parse reaches the parameters.
    if (random() % 4 != 0) text += "\r\nClientPort:7\r\nServerPort:8";
    const int lines = static_cast<int>(random() % 20);
    for (int i = 0; i < lines; ++i) {
      text += separators[random() % std::size(separators)];
      // Half of the lines are parameter lines of the first three numbers.
      if (random() % 2 == 0) {
        text += (random() % 2 == 0 ? "ParameterName(" : "ParameterValue(") +
                std::to_string(1 + random() % 3) + "):";
      } else {
        text += keys[random() % std::size(keys)];
      }
      text += values[random() % std::size(values)];
      if (random() % 3 == 0) text += values[random() % std::size(values)];
    }
    if (random() % 2 == 0) text += "\r\n";
    ExpectSameAsReference(text, "round " + std::to_string(round), &reached);
  }
  EXPECT_GT(reached.parameters, 300);
  EXPECT_GT(reached.errors, 300);
}

}  // namespace
}  // namespace zorvanetic
