// Verify that the end-of-message detector answers, piece by piece, as a search of the whole text
// would.
#include "record/end_of_message_detector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "search_reference.h"

namespace zorvanetic {
namespace {

// One row of the table: `text` is fed as raw bytes, and `complete` is the answer expected once all
// of it has arrived.
struct Case {
  const char* label;
  std::string text;
  bool complete;
};

// Some literals are split in two because a hex escape takes in every hex digit that follows it: in
// "EOM\xff" the next letter, the f of "flag", would otherwise join the escape.
const Case kCases[] = {
    {"end line", "ZorvanetVersion:1.0\r\nEOMflag:Yes\r\n", true},
    {"no final CR LF needed", "x\r\nEOMflag:Yes", true},
    {"lower case with one blank", "x\r\neomflag: yes", true},
    {"mixed case", "x\r\nEoMfLaG:yEs", true},
    {"two blanks", "x\r\nEOMflag:  Yes", false},
    {"tab is not a blank", "x\r\nEOMflag:\tYes", false},
    {"end line first", "EOMflag:Yes\r\n", false},
    {"marker at the very start", "\r\nEOMflag:Yes", true},
    {"lone LF before", "x\nEOMflag:Yes\r\n", false},
    {"lone CR before", "x\rEOMflag:Yes\r\n", false},
    {"CR CR LF before", "x\r\r\nEOMflag:Yes", true},
    {"not yet Yes", "x\r\nEOMflag:Ye", false},
    {"No", "x\r\nEOMflag:No\r\n", false},
    {"end line not last", "x\r\nEOMflag:Yes\r\nmore", true},
    {"long s upper-cases to S", "x\r\nEOMflag:Yeſ", true},
    {"long s in the blank's place", "x\r\nEOMflag:ſYes", false},
    {"dotless i is no letter of the line", "x\r\nEOMflag:Yıs", false},
    {"invalid byte before", "x\xff\r\nEOMflag:Yes", true},
    {"invalid byte inside",
     "x\r\nEOM\xff"
     "flag:Yes",
     false},
    {"truncated long s", "x\r\nEOMflag:Ye\xc5", false},
    {"long s split by a bad byte",
     "x\r\nEOMflag:Ye\xc5"
     "A\xbf",
     false},
    {"key inside a value line", "x\r\nNote:\r\nEOMflag:Yes", true},
    {"restarted after a false start", "\r\nEOMfla\r\nEOMflag:Yes", true},
    {"empty", "", false},
};

// Feeds `text` in the given pieces; after each piece the answer must equal the
// reference answer for everything fed so far.
void ExpectSameAsReference(const std::string& text, const std::vector<size_t>& cuts,
                           const std::string& label) {
  // One detector takes all the pieces, so what it remembers between calls is what gets tested.
  EndOfMessageDetector detector;
  size_t from = 0;
  // The loop runs once more than there are cuts, and the last turn feeds the rest. With one cut at
  // 3 in ten bytes, the pieces are bytes 0 to 2 and 3 to 9. Cuts must not decrease, or `to - from`
  // would wrap around.
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : text.size();
    const bool answer = detector.Feed(std::string_view(text).substr(from, to - from));
    ASSERT_EQ(answer, reference::Complete(text.substr(0, to))) << label << " cut at " << to;
    ASSERT_EQ(detector.Complete(), answer);
    from = to;
  }
}

TEST(EndOfMessageDetector, AnswersTheCasesInOnePiece) {
  for (const Case& c : kCases) {
    EndOfMessageDetector detector;
    EXPECT_EQ(detector.Feed(c.text), c.complete) << c.label;
    // The reference is held to the table too, because the split and random tests compare the
    // detector with the reference alone.
    EXPECT_EQ(reference::Complete(c.text), c.complete) << c.label;
  }
}

TEST(EndOfMessageDetector, AnswersTheCasesSplitAtEveryPosition) {
  for (const Case& c : kCases) {
    // Both ends are included, so an empty first piece and an empty last piece are also tried.
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      ExpectSameAsReference(c.text, {cut}, c.label);
    }
    std::vector<size_t> every_byte;
    // Starts at 1 because a cut at 0 would only add an empty piece; the last byte is fed by the
    // helper's final turn.
    for (size_t i = 1; i < c.text.size(); ++i) every_byte.push_back(i);
    ExpectSameAsReference(c.text, every_byte, c.label);
  }
}

TEST(EndOfMessageDetector, StaysCompleteUntilReset) {
  EndOfMessageDetector detector;
  EXPECT_TRUE(detector.Feed("x\r\nEOMflag:Yes"));
  EXPECT_TRUE(detector.Feed("anything"));
  EXPECT_TRUE(detector.Feed(""));
  detector.Reset();
  EXPECT_FALSE(detector.Complete());
  // This leaves the line half matched, so that without the second reset the "Yes" below would
  // complete it.
  EXPECT_FALSE(detector.Feed("\r\nEOMflag:"));
  detector.Reset();
  EXPECT_FALSE(detector.Feed("Yes"));  // the earlier CR LF is forgotten
}

TEST(EndOfMessageDetector, MatchesTheReferenceOnRandomPieces) {
  // "\xc5" and "\xbf" are the two bytes of "ſ", so the long s can also arise from neighbouring
  // tokens or stay broken.
  const std::string tokens[] = {
      "\r", "\n", "\r\n", "EOMflag:", "eomflag:", "EOM",  "flag", ":", " ", "Yes", "yes",
      "YE", "s",  "ſ",    "ı",        "\xc5",     "\xbf", "\xff", "à", "😀", "x",   "\r\nEOMflag: "};
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < length; ++i) text += tokens[random() % std::size(tokens)];
    std::vector<size_t> cuts;
    for (size_t at = 0; at < text.size();) {
      at += 1 + random() % 4;
      // A cut at the very end is dropped because the helper feeds up to the end by itself.
      if (at < text.size()) cuts.push_back(at);
    }
    ExpectSameAsReference(text, cuts, "round " + std::to_string(round) + ": " + text);
  }
}

}  // namespace
}  // namespace zorvanetic
