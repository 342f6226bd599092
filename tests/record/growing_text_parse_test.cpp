// Verify that parsing a record's text again after more of it arrived gives exactly what a parse of
// the whole text gives, on random messages split at random, with host changes in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "record/parsed_fields.h"
#include "support/message_box_recorder.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic {
namespace {

using testing::MessageBoxRecorder;
using testing::ParsedFields;

// Lines that matter to the parser, in random order and letter case, some cut short.
std::string RandomMessage(std::mt19937& random) {
  static const char* const kLines[] = {"ClientAddress: 10.0.0.1 ",
                                       "clientport:1055",
                                       "ClientPort:12a",
                                       "CLIENTPORT:99999999999",
                                       "ClientHostName:WS01",
                                       "ClientApplicationName:Orders",
                                       "ServerAddress:srv",
                                       "ServerApplicationName:Stock",
                                       "serverfunctionname:GetPrice",
                                       "EOMflag:Yes",
                                       "ParameterName(1):A",
                                       "ParameterValue(1):a%10%13b",
                                       "ParameterName(2):",
                                       "ParameterValue(2): two ",
                                       "parametername(3):Città",
                                       "ParameterValue(3):x",
                                       "ParameterName(01):zero",
                                       "ParameterValue(4)x",
                                       "Filler:xxxxxxxxxxxxxxxx",
                                       "ClıentAddress:dotless",
                                       "",
                                       "\r",
                                       "Param"};
  std::string text = random() % 8 == 0 ? "ZorvanetVersion:1.00\r\n" : "ZorvanetVersion: 1.0\r\n";
  for (int n = static_cast<int>(random() % 24); n > 0; --n) {
    text += kLines[random() % std::size(kLines)];
    if (random() % 10 != 0) text += "\r\n";
  }
  return text;
}

std::vector<std::string> RandomSplit(const std::string& text, std::mt19937& random) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < text.size();) {
    const size_t length = 1 + random() % std::min<size_t>(text.size() - at, 12);
    pieces.push_back(text.substr(at, length));
    at += length;
  }
  return pieces;
}

// A change a host may make between two announcements, made to both records alike.
void RandomHostChange(std::mt19937& random, RPCDataClass& a, RPCDataClass& b) {
  switch (random() % 8) {
    case 0:
      a.SetServerApplicationName("Host");
      b.SetServerApplicationName("Host");
      break;
    case 1:
      a.ClearParameters();
      b.ClearParameters();
      break;
    case 2:
      a.SetParameterValue("Result", Variant("1"));
      b.SetParameterValue("Result", Variant("1"));
      break;
    default:
      break;  // mostly none
  }
}

// Every key line first, in random order and case (the port sometimes bad), then
// parameter lines in random order, some repeated, some numbers missing: the parser
// stores parameters while it scans once every key is found.
std::string RandomRequestWithEveryKey(std::mt19937& random) {
  std::vector<std::string> keys = {"ClientAddress:10.0.0.1",
                                   "ClientHostName:WS01",
                                   "ClientApplicationName:Orders",
                                   "ServerAddress:srv",
                                   "ServerApplicationName:Stock",
                                   "serverfunctionname:Get",
                                   random() % 6 == 0 ? "ClientPort:x" : "CLIENTPORT: 1055 "};
  std::shuffle(keys.begin(), keys.end(), random);
  std::string text = "ZorvanetVersion:1.0\r\n";
  for (const std::string& key : keys) text += key + "\r\n";
  const int count = 1 + static_cast<int>(random() % 90);
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    if (random() % 40 == 0) continue;  // a gap: the parameters stop there
    lines.push_back("ParameterName(" + std::to_string(i) + "):N" + std::to_string(i));
    lines.push_back("ParameterValue(" + std::to_string(i) + "):v%10%13" + std::to_string(i));
    if (random() % 10 == 0) lines.push_back("ParameterName(" + std::to_string(i) + "):again");
  }
  // Mostly in order, sometimes shuffled a little, sometimes all at random.
  const uint32_t order = random() % 4;
  if (order == 0) std::shuffle(lines.begin(), lines.end(), random);
  if (order == 1 && lines.size() > 2) std::swap(lines[1], lines[lines.size() - 1]);
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "EOMflag:Yes\r\n";
}

// Parses `text` as it arrives in random pieces, with random host changes in between,
// and after each piece compares the record with one that parsed the text so far whole.
void ExpectEveryParseAsWhole(const std::string& text, std::mt19937& random, int* compared) {
  MessageBoxRecorder boxes;
  RPCDataClass growing;
  RPCDataClass whole;
  std::string so_far;
  for (const std::string& piece : RandomSplit(text, random)) {
    so_far += piece;
    RandomHostChange(random, growing, whole);
    growing.AppendReceived(piece);
    boxes.clear();
    growing.ParseReceivedData();
    const auto growing_boxes = boxes.boxes();
    boxes.clear();
    whole.SetReceivedStream(so_far);  // replaced: parsed afresh
    whole.ParseReceivedData();
    ASSERT_EQ(ParsedFields(growing), ParsedFields(whole)) << ::testing::PrintToString(so_far);
    ASSERT_EQ(growing_boxes.size(), boxes.boxes().size()) << ::testing::PrintToString(so_far);
    for (size_t i = 0; i < growing_boxes.size(); ++i) {
      ASSERT_EQ(growing_boxes[i].text, boxes.boxes()[i].text);
    }
    ++*compared;
  }
}

// ExpectEveryParseAsWhole on the messages `make` gives for seeds 1 to `seeds`; the
// number of parses compared.
int CompareOverSeeds(uint32_t seeds, std::string (*make)(std::mt19937&)) {
  int compared = 0;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    ExpectEveryParseAsWhole(make(random), random, &compared);
    if (::testing::Test::HasFatalFailure()) break;
  }
  return compared;
}

TEST(GrowingTextParse, EveryParseGivesWhatTheWholeTextGives) {
  EXPECT_GT(CompareOverSeeds(1500, RandomMessage), 10000);
}

TEST(GrowingTextParse, ParametersAfterEveryKeyGiveWhatTheWholeTextGives) {
  EXPECT_GT(CompareOverSeeds(300, RandomRequestWithEveryKey), 10000);
}

// A text replaced by the host is parsed afresh, not as a continuation of the old one.
TEST(GrowingTextParse, ReplacedTextStartsAfresh) {
  MessageBoxRecorder boxes;
  RPCDataClass record;
  record.SetReceivedStream("ZorvanetVersion:1.0\r\nClientPort:1\r\nServerFunctionName:Old\r\n");
  record.ParseReceivedData();
  ASSERT_EQ(record.ServerFunctionName(), "Old");
  record.SetReceivedStream("ZorvanetVersion:1.0\r\nClientPort:2\r\nServerFunctionName:New\r\nX");
  record.ParseReceivedData();
  EXPECT_EQ(record.ClientPort(), 2);
  EXPECT_EQ(record.ServerFunctionName(), "New");
  EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
}  // namespace zorvanetic
