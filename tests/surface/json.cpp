/*
 * Turns JSON text into a tree of Json values by recursive descent. ParseJson starts a Parser,
 * whose Value looks at the next character and hands over to the reader for that kind; arrays and
 * objects call Value again for what they contain. The readers share one cursor, and each leaves it
 * just behind what it has read, which is where the next one starts.
 */
#include "surface/json.h"

#include <stdexcept>

namespace zorvanetic::testing {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Json Document() {
    Json value = Value();
    Blanks();
    // One text holds one value: "1 2" fails here at position 2.
    if (pos_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(pos_));
  }
  void Blanks() {
    while (pos_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos)
      ++pos_;
  }
  // Skips blanks even when the character does not match, so the cursor may move although the
  // result is false.
  bool Take(char c) {
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail("unexpected character");
  }
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Json Value() {
    Blanks();
    if (pos_ >= text_.size()) Fail("unexpected end");
    char c = text_[pos_];
    if (c == '{') return ObjectValue();
    if (c == '[') return ArrayValue();
    if (c == '"') return Json{String()};
    if (Word("true")) return Json{true};
    if (Word("false")) return Json{false};
    if (Word("null")) return Json{nullptr};
    size_t used = 0;
    // stod reads the longest number it finds at the start and reports its length: for "12,3"
    // `used` is 2, and the comma is left for the caller.
    double number = std::stod(std::string(text_.substr(pos_)), &used);
    pos_ += used;
    return Json{number};
  }

  std::string String() {
    Expect('"');
    std::string out;
    // Works on the raw text instead of Take, because blanks inside a string belong to it.
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) Fail("unterminated escape");
      char e = text_[pos_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          out += static_cast<char>(std::stoi(std::string(text_.substr(pos_, 4)), nullptr, 16));
          pos_ += 4;
          break;
        default:
          out += e;
      }
    }
    // The loop ends at a closing quote or at the end of the text; only the first is valid.
    if (pos_ >= text_.size()) Fail("unterminated string");
    ++pos_;
    return out;
  }

  Json ArrayValue() {
    Expect('[');
    Json::Array items;
    // The empty array is handled first, because the loop below demands a value at once.
    if (Take(']')) return Json{items};
    do {
      items.push_back(Value());
    } while (Take(','));
    Expect(']');
    return Json{items};
  }

  Json ObjectValue() {
    Expect('{');
    Json::Object members;
    if (Take('}')) return Json{members};
    do {
      Blanks();
      std::string key = String();
      Expect(':');
      // A repeated key keeps its last value: {"a":1,"a":2} gives 2.
      members[key] = Value();
    } while (Take(','));
    Expect('}');
    return Json{members};
  }

  // Only a view, so the caller's text must live as long as the parser.
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

Json ParseJson(std::string_view text) { return Parser(text).Document(); }

}  // namespace zorvanetic::testing
