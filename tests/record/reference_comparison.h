#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/held_text.h"
#include "record/message_parser.h"
#include "record/search_reference.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/record/parameter_list.h"

// The library's parser against the reference, from the same starting point, for the
// tests and the fuzz target alike.
namespace zorvanetic::reference {

// Parses `text` with the library's parser and with the reference, each from the
// fields of `start` and the list [("Old", "list")]. Empty when they agree; otherwise
// the first output that differs. `outcome` (if given) gets the reference's outcome.
template <typename Owner>
std::string DifferenceFromReference(std::string_view text, const Owner& start,
                                    ParseOutcome* outcome = nullptr) {
  using Columns = std::vector<std::pair<std::string, std::string>>;
  Owner mine = start, theirs = start;
  ParameterList params;
  params.SetParameterValue("Old", Variant("list"));
  const auto my_keys = mine.Keys();
  const std::optional<Error> error = ParseMessage(text, mine.received_version, my_keys, params);
  const auto their_keys = theirs.Keys();
  const ParseOutcome expected = Parse(text, theirs.received_version, their_keys);
  if (outcome != nullptr) *outcome = expected;

  if (mine.received_version != theirs.received_version) return "the version";
  for (size_t k = 0; k < my_keys.keys.size(); ++k) {
    const std::string key(my_keys.keys[k].text);
    if (my_keys.texts[k] != nullptr && *my_keys.texts[k] != *their_keys.texts[k]) {
      return key + " \"" + *my_keys.texts[k] + "\", the reference's \"" + *their_keys.texts[k] +
             "\"";
    }
    if (my_keys.numbers[k] != nullptr && *my_keys.numbers[k] != *their_keys.numbers[k]) {
      return key + " " + std::to_string(*my_keys.numbers[k]) + ", the reference's " +
             std::to_string(*their_keys.numbers[k]);
    }
  }
  Columns got;
  for (int32_t c = 1; c <= params.Columns(); ++c) got.emplace_back(params.Name(c), params.Value(c));
  if (got != (expected.params_rebuilt ? expected.params : Columns{{"Old", "list"}})) {
    return "the parameters";
  }
  // A parse that leaves long values in the text reads the same once they are read.
  HeldText held;
  held.Assign(std::string(text));
  Owner held_owner = start;
  ParameterList held_params;
  held_params.SetParameterValue("Old", Variant("list"));
  const auto held_keys = held_owner.Keys();
  const std::optional<Error> held_error =
      ParseMessage(held, held_owner.received_version, held_keys, held_params);
  held.Clear();
  Columns held_got;
  for (int32_t c = 1; c <= held_params.Columns(); ++c) {
    held_got.emplace_back(held_params.Name(c), held_params.Value(c));
  }
  if (held_got != got) return "the parameters left in the text";
  if (held_error.has_value() != error.has_value() ||
      (error && held_error->Number() != error->Number())) {
    return "the error of the parse leaving values in the text";
  }
  const int32_t number = error ? error->Number() : 0;
  if (number != expected.error) {
    return "the error " + std::to_string(number) + ", the reference's " +
           std::to_string(expected.error);
  }
  if (error && error->Description() != DescribeError(static_cast<ErrorCode>(number))) {
    return "the error's description \"" + error->Description() + "\"";
  }
  return "";
}

}  // namespace zorvanetic::reference
