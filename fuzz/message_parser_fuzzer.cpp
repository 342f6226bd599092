// The message parser and the end-of-message detector against the plain whole-text reference:
// for any text, the same fields, parameters and error; the detector gives the reference's
// answer whether the text comes whole or in pieces; and a record parsing its text again after
// each piece (costing only what came) ends where a parse of the whole text ends.
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "record/end_of_message_detector.h"
#include "record/message_owners.h"
#include "record/message_parser.h"
#include "record/parsed_fields.h"
#include "record/search_reference.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic::fuzz {
namespace {

using Columns = std::vector<std::pair<std::string, std::string>>;
using testing::ParsedFields;

template <typename Owner>
void CompareWithReference(std::string_view text) {
  Owner mine;
  mine.client_address = "old";
  Owner theirs = mine;
  ParameterList params;
  params.SetParameterValue("Old", Variant("list"));
  const auto my_keys = mine.Keys();
  const std::optional<Error> error = ParseMessage(text, mine.received_version, my_keys, params);
  const auto their_keys = theirs.Keys();
  const reference::ParseOutcome outcome =
      reference::Parse(text, theirs.received_version, their_keys);

  Check(mine.received_version == theirs.received_version, "version");
  for (size_t k = 0; k < my_keys.size(); ++k) {
    if (my_keys[k].text != nullptr) Check(*my_keys[k].text == *their_keys[k].text, "text field");
    if (my_keys[k].number != nullptr) {
      Check(*my_keys[k].number == *their_keys[k].number, "number field");
    }
  }
  Columns got;
  for (int32_t c = 1; c <= params.Columns(); ++c) got.emplace_back(params.Name(c), params.Value(c));
  Check(got == (outcome.params_rebuilt ? outcome.params : Columns{{"Old", "list"}}), "parameters");
  if (outcome.error == 0) {
    Check(!error, "an error where there is none");
  } else {
    Check(error && error->Number() == outcome.error &&
              error->Description() == DescribeError(static_cast<ErrorCode>(outcome.error)),
          "the error");
  }
}

void CompareDetector(std::string_view text) {
  const bool expected = reference::Complete(text);
  EndOfMessageDetector whole;
  Check(whole.Feed(text) == expected, "detector fed whole");
  EndOfMessageDetector split;
  bool complete = false;
  std::string so_far;
  for (std::string_view piece : Pieces(text)) {
    so_far.append(piece);
    complete = split.Feed(piece);
    // After every piece the answer is the reference's for the text so far.
    Check(complete == reference::Complete(so_far), "detector fed in pieces");
  }
  Check(complete == expected, "detector at the end");
}

void CompareGrowing(std::string_view text) {
  std::vector<Box>& boxes = CapturedBoxes();
  RPCDataClass growing;
  RPCDataClass whole;
  std::string so_far;
  for (std::string_view piece : Pieces(text)) {
    so_far.append(piece);
    growing.AppendReceived(piece);
    boxes.clear();
    growing.ParseReceivedData();
    const size_t growing_boxes = boxes.size();
    boxes.clear();
    whole.SetReceivedStream(so_far);
    whole.ParseReceivedData();
    Check(ParsedFields(growing) == ParsedFields(whole) && growing_boxes == boxes.size(),
          "a growing text parses as the whole");
  }
}

}  // namespace
}  // namespace zorvanetic::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvanetic;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::CompareWithReference<testing::RequestOwner>(text);
  fuzz::CompareWithReference<testing::AnswerOwner>(text);
  fuzz::CompareDetector(text);
  fuzz::CompareGrowing(text);
  return 0;
}
