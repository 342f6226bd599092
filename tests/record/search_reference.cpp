#include "search_reference.h"

#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/automation/variant.h"

namespace zorvanetic::reference {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The text as characters. A byte that is not part of valid UTF-8 is a character of
// its own, kept apart from every code point.
struct Characters {
  std::u32string upper;        // every character upper-cased
  // One entry more than upper, so a range ending at the last character still has an end; "é\r\n"
  // gives 0, 2, 3 and 4.
  std::vector<size_t> offset;  // byte offset of each character, plus the end
};

// One past the highest code point, 0x10FFFF, so the bad byte 0xC3 becomes 0x1100C3 and can't match
// a key.
constexpr char32_t kInvalidBase = 0x110000;

Characters Decode(std::string_view text) {
  Characters chars;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = 1;
    char32_t c = text::DecodeAt(text, pos, &length);
    if (length == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) {
      c = kInvalidBase + static_cast<unsigned char>(text[pos]);
    } else {
      c = text::SimpleUpper(c);
    }
    chars.upper.push_back(c);
    chars.offset.push_back(pos);
    pos += length;
  }
  chars.offset.push_back(text.size());
  return chars;
}

std::u32string Upper(std::string_view ascii) {
  std::u32string out;
  for (char c : ascii) out.push_back(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

size_t Find(const Characters& chars, const std::u32string& what, size_t from) {
  size_t at = chars.upper.find(what, from);
  return at == std::u32string::npos ? kNone : at;
}

// Characters first..last-1 of the text as received.
std::string_view Mid(std::string_view text, const Characters& chars, size_t first, size_t last) {
  return text.substr(chars.offset[first], chars.offset[last] - chars.offset[first]);
}

const std::u32string kCrLf = U"\r\n";

std::string Revert(std::string_view value) { return RevertVbCrLf(value); }

void ParseParameters(std::string_view text, const Characters& chars, ParseOutcome& out) {
  out.params.assign(1, {"", ""});
  out.params_rebuilt = true;
  for (int32_t i = 1;; ++i) {
    const std::u32string name_marker = kCrLf + Upper("ParameterName(" + std::to_string(i) + "):");
    const size_t np = Find(chars, name_marker, 0);
    // The first missing number ends the list: with 1 and 3 present, only 1 is taken.
    if (np == kNone) return;
    // The search starts one past the marker's own CR, so it finds the line break that ends the
    // line and not the one that opens it.
    const size_t ne = Find(chars, kCrLf, np + 1);
    if (ne == kNone) return;
    const std::u32string value_marker = kCrLf + Upper("ParameterValue(" + std::to_string(i) + "):");
    const size_t vp = Find(chars, value_marker, 0);
    if (vp == kNone) return;
    const size_t ve = Find(chars, kCrLf, vp + 1);
    if (ve == kNone) return;
    // An entry with an empty name is reused: the first parameter fills the initial pair, and for
    // the names "" and "B" the list ends as "B" alone.
    if (!out.params.back().first.empty()) out.params.emplace_back();
    out.params.back().first = std::string(Mid(text, chars, np + name_marker.size(), ne));
    out.params.back().second = Revert(Mid(text, chars, vp + value_marker.size(), ve));
    // Raised after the pair is stored, so parameter 32767 is still in the outcome beside the
    // error.
    if (i == 32767) throw Error(ErrorCode::kOverflow);
  }
}

}  // namespace

ParseOutcome Parse(std::string_view text, std::string& received_version,
                   const MessageTable& table) {
  ParseOutcome out;
  const Characters chars = Decode(text);
  try {
    std::string version;
    const std::u32string version_key = Upper("ZorvanetVersion:");
    if (chars.upper.substr(0, 16) == version_key) {
      const size_t e = Find(chars, kCrLf, 0);
      if (e != kNone) version = std::string(text::StripBlanks(Mid(text, chars, 16, e)));
    }
    received_version = version;
    if (version != "1.0") return out;
    for (size_t k = 0; k < table.keys.size(); ++k) {
      if (table.texts[k] == nullptr && table.numbers[k] == nullptr) continue;
      std::string value;
      const std::u32string marker = kCrLf + Upper(table.keys[k].text);
      const size_t p = Find(chars, marker, 0);
      if (p != kNone) {
        const size_t e = Find(chars, kCrLf, p + 1);
        if (e != kNone)
          value = std::string(text::StripBlanks(Mid(text, chars, p + marker.size(), e)));
      }
      if (table.numbers[k] != nullptr) {
        *table.numbers[k] = TextToInt32(value);
      } else {
        *table.texts[k] = value;
      }
    }
    ParseParameters(text, chars, out);
  } catch (const Error& error) {
    out.error = error.Number();
  }
  return out;
}

bool Complete(std::string_view text) {
  const Characters chars = Decode(text);
  return Find(chars, U"\r\nEOMFLAG:YES", 0) != kNone ||
         Find(chars, U"\r\nEOMFLAG: YES", 0) != kNone;
}

namespace {

std::string ReplaceLoop(std::string_view text, std::string_view from, std::string_view to) {
  std::string s(text);
  // The loop ends because neither replacement holds the text searched for; a pair where it did
  // would repeat forever.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from)) {
    s = s.substr(0, p) + std::string(to) + s.substr(p + from.size());
  }
  return s;
}

}  // namespace

std::string ConvertVbCrLf(std::string_view text) { return ReplaceLoop(text, "\r\n", "%10%13"); }
std::string RevertVbCrLf(std::string_view text) { return ReplaceLoop(text, "%10%13", "\r\n"); }

}  // namespace zorvanetic::reference
