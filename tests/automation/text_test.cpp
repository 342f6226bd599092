// Verify that upper-casing, blank stripping and key matching work per character.
#include "zorvanetic/automation/text.h"

#include <gtest/gtest.h>

namespace zorvanetic::text {
namespace {

TEST(UpperCase, MapsEachCharacterOneToOne) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"città", "CITTÀ"},
      {"Ünïcödé", "ÜNÏCÖDÉ"},
      {"ıſ", "IS"},          // dotless i and long s map to ASCII letters
      {"straße", "STRAßE"},  // no one-to-one upper case: kept
      {"ᾳ", "ᾼ"},            // simple mapping of a letter with subscript iota
      {"😀 ok", "😀 OK"},
      {"\xff\xfe"
       "a",
       "\xff\xfe"
       "A"},  // invalid bytes kept
      {"\t a \t", "\t A \t"},
  };
  for (const auto& c : cases) EXPECT_EQ(UpperCase(c.in), c.out) << c.in;
}

TEST(StripBlanks, RemovesOnlyTheSpaceCharacter) {
  EXPECT_EQ(StripBlanks("  qty  "), "qty");
  EXPECT_EQ(StripBlanks("\tqty "), "\tqty");
  EXPECT_EQ(StripBlanks("   "), "");
  EXPECT_EQ(StripBlanks(""), "");
}

TEST(StartsWithUpperKey, MatchesWithoutRegardToCase) {
  size_t length = 0;
  EXPECT_TRUE(StartsWithUpperKey("x\r\neomflag:yes", 1, "\r\nEOMFLAG:", &length));
  EXPECT_EQ(length, 10u);
  EXPECT_TRUE(StartsWithUpperKey("clientaddreſs:", 0, "CLIENTADDRESS:", &length));
  EXPECT_EQ(length, 15u);
  EXPECT_FALSE(StartsWithUpperKey("EOMFLA", 0, "EOMFLAG", &length));
}

TEST(DecodeAt, TreatsBrokenSequencesAsSingleBytes) {
  size_t length = 0;
  EXPECT_EQ(DecodeAt("\xc3\xa0", 0, &length), U'à');
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(DecodeAt("\xc3", 0, &length), 0xC3u);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(DecodeAt("\xe2\x82", 0, &length), 0xE2u);
  EXPECT_EQ(DecodeAt("\xed\xa0\x80", 0, &length), 0xEDu);  // surrogate
  EXPECT_EQ(length, 1u);
}

}  // namespace
}  // namespace zorvanetic::text
