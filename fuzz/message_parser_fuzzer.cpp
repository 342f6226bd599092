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
#include "record/reference_comparison.h"
#include "record/search_reference.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic::fuzz {
namespace {

using Columns = std::vector<std::pair<std::string, std::string>>;
using testing::ParsedFields;

template <typename Owner>
void CompareWithReference(std::string_view text) {
  Owner start;
  start.client_address = "old";
  const std::string difference = reference::DifferenceFromReference(text, start);
  Check(difference.empty(), difference.c_str());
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
