// Verify that the parsers' byte steps (the CR LF and percent searches, the short-text copy, the
// word-at-a-time key compare) give exactly what plain memchr and byte loops give.
#include "record/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zorvanetic/automation/text.h"

namespace zorvanetic::record {
namespace {

// The first CR LF at or after `from`, byte by byte.
size_t PlainFindCrLf(std::string_view text, size_t from) {
  for (size_t i = from; i + 1 < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') return i;
  }
  return std::string_view::npos;
}

bool PlainHasPercent(std::string_view text) {
  return !text.empty() && std::memchr(text.data(), '%', text.size()) != nullptr;
}

// A text of `length` bytes with no CR, LF or percent sign, its bytes varied; the
// searches look at it in place, so it sits in a larger buffer.
std::string Filler(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// Lengths 0 to 40, a CR LF at the offsets where the sixteen- and 32-byte blocks meet
// and at the last one, lone CRs and LFs beside them, a CR LF split across a block's
// end, bytes that differ from CR or LF only in their high bit, searched from every
// start.
TEST(Bytes, FindCrLfFindsWhatAByteLoopFinds) {
  std::vector<std::string> texts;
  for (size_t length = 0; length <= 40; ++length) {
    const std::string plain = Filler(length);
    texts.push_back(plain);
    for (size_t at : {size_t{0}, size_t{15}, size_t{16}, size_t{31}, size_t{32}, size_t{33},
                      length >= 2 ? length - 2 : 0, length >= 1 ? length - 1 : 0}) {
      if (at >= length) continue;
      std::string crlf = plain;
      crlf[at] = '\r';
      if (at + 1 < length) crlf[at + 1] = '\n';
      texts.push_back(crlf);  // a CR LF, or a CR as the last byte
      std::string lone_cr = plain;
      lone_cr[at] = '\r';
      if (at + 1 < length) lone_cr[at + 1] = 'x';
      texts.push_back(lone_cr);
      std::string lone_lf = plain;
      lone_lf[at] = '\n';
      texts.push_back(lone_lf);
      std::string high = plain;
      high[at] = static_cast<char>(0x8D);  // CR with its high bit
      if (at + 1 < length) high[at + 1] = static_cast<char>(0x8A);
      texts.push_back(high);
      std::string two = crlf;  // a lone CR before the CR LF
      if (at > 0) two[at - 1] = '\r';
      texts.push_back(two);
    }
  }
  for (const std::string& text : texts) {
    // In a larger buffer: a search must stop at the text's end, not the buffer's.
    const std::string buffer = text + "\r\n" + std::string(40, 'z');
    const std::string_view view(buffer.data(), text.size());
    for (size_t from = 0; from <= text.size(); ++from) {
      EXPECT_EQ(FindCrLf(view, from), PlainFindCrLf(view, from))
          << "length " << text.size() << " from " << from << " text "
          << testing::PrintToString(text);
    }
  }
}

// Lengths 0 to 40 and past the in-place range, a percent sign at every position, and a
// byte that differs from it only in its high bit.
TEST(Bytes, HasPercentAnswersAsMemchr) {
  for (size_t length :
       {size_t{0}, size_t{1}, size_t{7}, size_t{15}, size_t{16}, size_t{17}, size_t{31}, size_t{32},
        size_t{33}, size_t{40}, size_t{255}, size_t{256}, size_t{257}, size_t{600}}) {
    const std::string plain = Filler(length);
    const std::string buffer = plain + "%";  // just past the end
    EXPECT_FALSE(HasPercent(std::string_view(buffer.data(), length))) << length;
    for (size_t at = 0; at < length; ++at) {
      for (char c : {'%', static_cast<char>(0xA5)}) {
        std::string text = plain;
        text[at] = c;
        EXPECT_EQ(HasPercent(text), PlainHasPercent(text))
            << "length " << length << " at " << at << " byte "
            << int{static_cast<unsigned char>(c)};
      }
    }
  }
  for (size_t length = 0; length <= 40; ++length) {
    const std::string plain = Filler(length);
    EXPECT_EQ(HasPercent(plain), PlainHasPercent(plain)) << length;
  }
}

// Every length a short text takes, with a percent sign (or its high-bit twin) at every
// position: the copy gives the text back, into a string of any size before.
TEST(Bytes, ShortTextCopiesAndFindsPercentAsAByteLoop) {
  for (size_t length = 0; length <= ShortText::kLongest; ++length) {
    const std::string plain = Filler(length);
    std::vector<std::string> texts = {plain};
    for (size_t at = 0; at < length; ++at) {
      for (char c : {'%', static_cast<char>(0xA5), '\0'}) {
        std::string text = plain;
        text[at] = c;
        texts.push_back(text);
      }
    }
    for (const std::string& text : texts) {
      const ShortText short_text(text);
      EXPECT_EQ(short_text.HasPercent(), PlainHasPercent(text)) << testing::PrintToString(text);
      for (std::string out : {std::string(), std::string(3, 'q'), std::string(40, 'q')}) {
        short_text.CopyTo(out);
        EXPECT_EQ(out, text);
      }
    }
  }
}

// The letter bits of every ASCII byte, eight at a time in every position of a word.
TEST(Bytes, LetterBitsMarkEveryLetterAndNothingElse) {
  for (unsigned c = 0; c < 0x80; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    for (unsigned at = 0; at < 8; ++at) {
      const uint64_t word = (uint64_t{c} << 8 * at) | (at == 0 ? 0 : uint64_t{'0'});
      const uint64_t expected = (letter ? uint64_t{0x20} << 8 * at : 0);
      EXPECT_EQ(LetterBits(word) & (uint64_t{0xFF} << 8 * at), expected) << c << " at " << at;
    }
  }
}

// The key compare against the per-character one: every key the parsers use and keys
// of every length up to and past a word count, the text in either case, one byte
// changed at every position (another letter, the other case, the case bit on a
// non-letter, a non-ASCII byte), the text cut short, and text that follows the key.
TEST(Bytes, StartsWithKeyAgreesWithThePerCharacterCompare) {
  static constexpr std::string_view kKeys[] = {"ZorvanetVersion:",
                                               "ClientAddress:",
                                               "ClientPort:",
                                               "ClientApplicationName:",
                                               "ServerPort:",
                                               "ParameterName(",
                                               "):",
                                               "P",
                                               "Abcdefgh",
                                               "Abcdefghi",
                                               "Abcdefghijklmnop",
                                               "Abcdefghijklmnopq",
                                               "Abcdefghijklmnopqrstuvwxyz012345",
                                               "Abcdefghijklmnopqrstuvwxyz0123456",
                                               "K\xC3\xA9y:"};
  auto changes = [](unsigned char c) {
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    std::vector<unsigned char> out = {static_cast<unsigned char>(c ^ 0x20), 0x80, 0xC5, 0xFF};
    if (letter) out.push_back(static_cast<unsigned char>(c ^ 0x01));
    return out;
  };
  for (std::string_view key : kKeys) {
    const PreparedKey prepared(key);
    std::vector<std::string> lines = {std::string(key), text::UpperCase(key),
                                      std::string(key.substr(0, key.size() / 2))};
    for (size_t i = 0; i < key.size(); ++i) {
      for (unsigned char changed : changes(static_cast<unsigned char>(key[i]))) {
        std::string line(key);
        line[i] = static_cast<char>(changed);
        lines.push_back(line);
      }
    }
    for (const std::string& line : lines) {
      for (std::string_view after : {"", "value\r\n", "\xC3\xA9 and more text after the key"}) {
        const std::string text = "xy" + line + std::string(after);
        size_t expected_length = 0;
        const bool expected = StartsWithKeyPerCharacter(text, 2, key, &expected_length);
        size_t length = 0;
        EXPECT_EQ(StartsWithKey(text, 2, prepared, &length), expected)
            << testing::PrintToString(key) << " in " << testing::PrintToString(text);
        if (expected) {
          EXPECT_EQ(length, expected_length) << testing::PrintToString(text);
        }
      }
    }
  }
}

// A non-ASCII character that upper-cases to an ASCII letter matches that letter only
// through the per-character compare, which the word compare hands over to.
TEST(Bytes, StartsWithKeyHandsNonAsciiTextToThePerCharacterCompare) {
  const PreparedKey key("ClientPort:");
  size_t length = 0;
  // U+0131 (dotless i) upper-cases to 'I'.
  const std::string text =
      "Cl\xC4\xB1"
      "entPort:1\r\n";
  EXPECT_EQ(StartsWithKey(text, 0, key, &length),
            StartsWithKeyPerCharacter(text, 0, "ClientPort:", &length));
  EXPECT_FALSE(StartsWithKey("ClientPorx:1\r\n", 0, key, &length));
  ASSERT_TRUE(StartsWithKey("CLIENTPORT:1\r\n", 0, key, &length));
  EXPECT_EQ(length, 11u);
}

// Which keys of a table a line's first word tells apart from every other.
TEST(Bytes, UniqueHeadsAreWholeWordsNoOtherKeyShares) {
  constexpr auto keys = WithUniqueHeads(std::array<PreparedKey, 4>{
      {std::string_view("ClientAddress:"), std::string_view("ClientPort:"),
       std::string_view("ServerPort:"), std::string_view("Serv")}});
  EXPECT_TRUE(keys[0].head_unique);
  EXPECT_TRUE(keys[1].head_unique);
  EXPECT_FALSE(keys[2].head_unique);  // a line starting "Serv" may start with either
  EXPECT_FALSE(keys[3].head_unique);  // not a whole word
  EXPECT_EQ(keys[3].HeadBytes(), 4u);
  EXPECT_EQ(keys[0].HeadBytes(), 8u);

  // A key compared per character only may start any line: no head is unique.
  constexpr auto with_other = WithUniqueHeads(std::array<PreparedKey, 2>{
      {std::string_view("ClientAddress:"), std::string_view("K\xC3\xA9y:")}});
  EXPECT_FALSE(with_other[0].head_unique);
  EXPECT_FALSE(with_other[1].head_unique);
  EXPECT_EQ(with_other[1].words, 0u);
  EXPECT_EQ(with_other[1].HeadBytes(), 0u);
}

}  // namespace
}  // namespace zorvanetic::record
