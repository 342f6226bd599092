// Verify that line breaks in parameter values are escaped and unescaped like the original loops.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "search_reference.h"
#include "zorvanetic/record/message_composer.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic {
namespace {

TEST(LineBreakEscape, ConvertsAndRevertsTheCases) {
  struct Case {
    const char* label;
    std::string plain;
    std::string escaped;
  };
  // Each row is checked in both directions. In "\r\r\n\n" only the middle CR LF is a pair, so the
  // outer CR and LF must stay as they are.
  const Case cases[] = {
      {"two pairs", "a\r\nb\r\n", "a%10%13b%10%13"},
      {"lone CR and LF kept", "a\rb\nc", "a\rb\nc"},
      {"CR CR LF LF", "\r\r\n\n", "\r%10%13\n"},
      {"pairs in a row", "\r\n\r\n", "%10%13%10%13"},
      {"empty", "", ""},
      {"non-ASCII around", "Città\r\n😀", "Città%10%13😀"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertVbCrLf(c.plain), c.escaped) << c.label;
    EXPECT_EQ(RevertVbCrLf(c.escaped), c.plain) << c.label;
  }
}

TEST(LineBreakEscape, RevertTakesOnlyCompleteEscapes) {
  // The first "%10%1" is followed by "%" instead of "3", so it stays as text, yet the complete
  // escape starting at that "%" must still be found.
  EXPECT_EQ(RevertVbCrLf("%10%1%10%13"), "%10%1\r\n");
  EXPECT_EQ(RevertVbCrLf("%10%13%10%13"), "\r\n\r\n");
  EXPECT_EQ(RevertVbCrLf("100%10%13%"), "100\r\n%");
  // Only the five-digit-and-sign core "%10%13" is replaced; the extra "%" before it and the "3"
  // after it survive.
  EXPECT_EQ(RevertVbCrLf("%%10%133"), "%\r\n3");
  // Text that already held the escape does not come back unchanged.
  EXPECT_EQ(RevertVbCrLf(ConvertVbCrLf("%10%13")), "\r\n");
}

TEST(LineBreakEscape, RecordMethodsAreTheSharedPair) {
  RPCDataClass record;
  EXPECT_EQ(record.ConvertVbCrLf("a\r\nb"), "a%10%13b");
  EXPECT_EQ(record.RevertVbCrLf("a%10%13b"), "a\r\nb");
}

TEST(LineBreakEscape, MatchesTheRepeatedSearchOnRandomText) {
  // Fragments of the escape are included so that complete ones also form across pieces, as "%10%1"
  // followed by "3" does.
  const std::string pieces[] = {"\r",  "\n",  "\r\n",  "%",      "1", "0", "3",
                                "%10", "%13", "%10%1", "%10%13", "a", "è"};
  std::mt19937 random(2026);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Between 0 and 11 pieces are joined, so the empty text can come up as well.
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(ConvertVbCrLf(text), reference::ConvertVbCrLf(text)) << text;
    ASSERT_EQ(RevertVbCrLf(text), reference::RevertVbCrLf(text)) << text;
  }
}

}  // namespace
}  // namespace zorvanetic
