#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/bytes.h"
#include "record/held_text.h"
#include "record/message_fields.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic {

// Where something lies in the text parsed: `size` bytes from `start`. Left unset
// where it is made (a parse sets only the places it found).
struct TextPlace {
  size_t start;
  size_t size;

  std::string_view In(std::string_view text) const {
    return std::string_view(text.data() + start, size);
  }
};

// One parameter as the text holds it: its name and its value, escapes not reverted.
struct ParsedParameter {
  TextPlace name;
  TextPlace value;
};

// The parameters of a parse in number order: the first few in place, since most
// messages bring only those; the storage of the rest is handed on from one parse's
// result to the next one's on the same thread, so that a parse allocates nothing once
// a message as long has been parsed before.
class ParsedParameters {
 public:
  ParsedParameters() = default;
  ~ParsedParameters() {
    if (more_.capacity() != 0) GiveBack();
  }
  ParsedParameters(const ParsedParameters&) = default;
  ParsedParameters& operator=(const ParsedParameters&) = default;

  size_t size() const { return size_; }
  const ParsedParameter& operator[](size_t i) const {
    return i < kInPlace ? in_place_[i] : more_[i - kInPlace];
  }
  void push_back(const ParsedParameter& parameter) {
    if (size_ < kInPlace) {
      in_place_[size_] = parameter;
    } else {
      if (size_ == kInPlace) TakeSpare();
      more_.push_back(parameter);
    }
    ++size_;
  }

 private:
  static constexpr size_t kInPlace = 8;

  void TakeSpare();
  void GiveBack();

  size_t size_ = 0;
  std::array<ParsedParameter, kInPlace> in_place_;  // the first size_ are set
  std::vector<ParsedParameter> more_;
};

// What a parse found in a text, as places in it: nothing of the text is copied, and
// nothing of an owner is written. An owner applies it (ApplyParsed) to its fields and
// parameter list while the text is unchanged.
//
// A parse resumed with a ParseCache tells only what changed since the parse before it
// with the same cache: the fields given are those whose value changed, the parameters
// those the text gained (added to the ones given before). Applied one after the other,
// the results of such parses leave the owner as one parse of the whole text does.
struct ParsedMessage {
  // The version value, blanks stripped (empty when the first line is not complete or
  // does not start with the version key), and whether the owner's field is to get it.
  TextPlace version{};
  bool version_given = false;
  // Nothing past the version is read for another version.
  bool version_matches = false;
  // Keys 0 .. keys_read - 1 of the table were read: a number that failed stops there.
  size_t keys_read = 0;
  // Bit k: key k's field is to get keys[k] (a text field) or numbers[k] (a number
  // field); keys[k] is its value, blanks stripped, empty when no complete line has it.
  uint32_t keys_given = 0;
  std::array<TextPlace, kMaxParsedKeys> keys;
  std::array<int32_t, kMaxParsedKeys> numbers;
  // Whether the parameters replace the owner's list (the first parse of a text) or
  // add to it.
  bool parameters_replace = true;
  ParsedParameters parameters;
  // What ended the parse; what is given before it is still applied.
  std::optional<Error> error;
};

// What one owner's parses keep from one to the next while its text grows at its end
// (a held request whose connection goes on sending), so that each parse costs only
// what the text gained: the lines already indexed, and what each field and the list
// were last given. The owner tells it when its text was replaced (Reset) and when
// anything but a parse changed the fields or the list (FieldsChanged); it always
// passes the same table, and applies every result.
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

// Parses a request or an answer: the version check, then each key of `table` that has
// a field, in order, then the parameters. Never throws and shows nothing. Linear in the
// length of the text; with `cache`, in what the text gained since the last parse.
[[nodiscard]] ParsedMessage ParseText(std::string_view text, const MessageTable& table);
[[nodiscard]] ParsedMessage ParseText(std::string_view text, const MessageTable& table,
                                      ParseCache& cache);

// Writes what `parsed` gives into the owner's version field, the fields of `table` (the
// table it was parsed with) and `params`, and returns the error that ended the parse.
// `text` is the text parsed. With `held` (whose text `text` is), a value longer than
// sixteen bytes is left in it, and the list copies it out, its escapes reverted, when
// the host first reads it.
[[nodiscard]] std::optional<Error> ApplyParsed(const ParsedMessage& parsed, std::string_view text,
                                               const HeldText* held, std::string& received_version,
                                               const MessageTable& table, ParameterList& params);

// A parse and its application, as the record and the client make them.
[[nodiscard]] std::optional<Error> ParseMessage(std::string_view text,
                                                std::string& received_version,
                                                const MessageTable& table, ParameterList& params);
[[nodiscard]] std::optional<Error> ParseMessage(std::string_view text,
                                                std::string& received_version,
                                                const MessageTable& table, ParameterList& params,
                                                ParseCache& cache);
[[nodiscard]] std::optional<Error> ParseMessage(const HeldText& text, std::string& received_version,
                                                const MessageTable& table, ParameterList& params);
[[nodiscard]] std::optional<Error> ParseMessage(const HeldText& text, std::string& received_version,
                                                const MessageTable& table, ParameterList& params,
                                                ParseCache& cache);

}  // namespace zorvanetic
