#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/record/call_fields.h"
#include "zorvanetic/record/held_text.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic {

// A key's text prepared, when the program is compiled, for comparing a line's start
// with it eight bytes at a time, letters in either case. Its head: the key's first (up
// to) eight bytes with letters in lower case, and the bytes of that word that belong
// to the key, which an ASCII line's first word folded the same way must equal; none
// for a key compared per character only (one with a non-ASCII byte there). Its tail,
// for an ASCII key of 9 to 24 bytes: the two words after the head that end the key
// (they overlap when it is shorter than 24 bytes), each with letters in lower case and
// the bits that fold their case.
struct KeyText {
  // Implicit: a table names its keys as they are written.
  consteval KeyText(std::string_view key) : text(key) {
    uint64_t word = 0;
    uint64_t mask = 0;
    for (size_t i = 0; i < text.size() && i < 8; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) return;
      if (c >= 'A' && c <= 'Z') c |= 0x20;
      word |= uint64_t{c} << 8 * i;
      mask |= uint64_t{0xFF} << 8 * i;
    }
    head = word;
    head_mask = mask;
    if (text.size() <= 8 || text.size() > 24) return;
    for (unsigned char c : text) {
      if (c >= 0x80) return;
    }
    const size_t ends[2] = {std::min<size_t>(text.size(), 16), text.size()};
    for (size_t w = 0; w < 2; ++w) {
      for (size_t i = 0; i < 8; ++i) {
        unsigned char c = static_cast<unsigned char>(text[ends[w] - 8 + i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        tail_lower[w] |= uint64_t{letter ? c | 0x20u : c} << 8 * i;
        tail_fold[w] |= uint64_t{letter ? 0x20u : 0u} << 8 * i;
      }
    }
    has_tail = true;
  }

  std::string_view text;
  uint64_t head = 0;
  uint64_t head_mask = 0;
  bool has_tail = false;
  std::array<uint64_t, 2> tail_lower{};
  std::array<uint64_t, 2> tail_fold{};
  // Told by the table (WithUniqueHeads): the head is a whole word that no other key's
  // head matches, so a line whose first word it is can start with no other key. When
  // not told, a line that starts with this key is still compared with the others.
  bool head_unique = false;
};

// A table's keys with head_unique told for each.
template <size_t N>
consteval std::array<KeyText, N> WithUniqueHeads(std::array<KeyText, N> keys) {
  for (KeyText& key : keys) {
    key.head_unique = key.head_mask == ~uint64_t{0};
    for (const KeyText& other : keys) {
      if (&other == &key || other.text.empty()) continue;
      if ((key.head & other.head_mask) == other.head) key.head_unique = false;
    }
  }
  return keys;
}

// One key of a parser's table: the key text as written ("ClientPort:") and the
// field it fills, either a text or a 32-bit number.
struct ParserKey {
  constexpr ParserKey(KeyText key_text, std::string* text_field, int32_t* number_field)
      : key(key_text.text),
        text(text_field),
        number(number_field),
        head(key_text.head),
        head_mask(key_text.head_mask),
        has_tail(key_text.has_tail),
        tail_lower(key_text.tail_lower),
        tail_fold(key_text.tail_fold),
        head_unique(key_text.head_unique) {}

  std::string_view key;
  std::string* text = nullptr;
  int32_t* number = nullptr;
  uint64_t head = 0;  // as KeyText has them
  uint64_t head_mask = 0;
  bool has_tail = false;
  std::array<uint64_t, 2> tail_lower{};
  std::array<uint64_t, 2> tail_fold{};
  bool head_unique = false;
};

// The lines a request's parser reads, in order, into the call's fields.
std::array<ParserKey, 7> RequestKeys(CallFields& fields);
// The lines an answer's parser reads, in order: the call's fields and the answer's
// ServerPort and ServerHostName.
std::array<ParserKey, 9> AnswerKeys(CallFields& fields, int32_t& server_port,
                                    std::string& server_host_name);

// Parses a request or an answer into its owner's fields: the version check, then
// each key of `keys` in order, then the parameters into `params`. Never throws and
// shows nothing: an error ends the parse, leaving the fields written before it, and
// is returned for the caller to report. Linear in the length of the text. At most
// 16 keys are looked for (the request and answer tables have 7 and 9).
[[nodiscard]] std::optional<Error> ParseMessage(std::string_view text,
                                                std::string& received_version,
                                                std::span<const ParserKey> keys,
                                                ParameterList& params);

// What one owner's parses keep from one to the next while its text grows at its end
// (a held request whose connection goes on sending), so that each parse costs only
// what the text gained: the lines already indexed, and which fields and parameters
// already hold what those lines say. The result is always that of parsing the whole
// text. The owner tells it when its text was replaced (Reset) and when anything but
// the parser changed the fields or the list the parse writes (FieldsChanged); it
// always passes the same key table.
class ParseCache {
 public:
  ParseCache();
  ~ParseCache();
  ParseCache(const ParseCache&);  // a copy starts afresh
  ParseCache& operator=(const ParseCache&);

  void Reset();
  void FieldsChanged();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// ParseMessage for a text that may have grown since the last parse with `cache`.
[[nodiscard]] std::optional<Error> ParseMessage(std::string_view text,
                                                std::string& received_version,
                                                std::span<const ParserKey> keys,
                                                ParameterList& params, ParseCache& cache);

// ParseMessage for a text the list may go on pointing into: a value longer than
// sixteen bytes is left in `text`, and copied out of it, its escapes reverted, when the
// host first reads it. Same result as parsing `text.str()`.
[[nodiscard]] std::optional<Error> ParseMessage(const HeldText& text, std::string& received_version,
                                                std::span<const ParserKey> keys,
                                                ParameterList& params);
[[nodiscard]] std::optional<Error> ParseMessage(const HeldText& text, std::string& received_version,
                                                std::span<const ParserKey> keys,
                                                ParameterList& params, ParseCache& cache);

}  // namespace zorvanetic
