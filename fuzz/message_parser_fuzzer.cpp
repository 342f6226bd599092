// The message parser and the end-of-message detector against the plain whole-text reference:
// for any text, the same fields, parameters and error; the detector gives the reference's
// answer whether the text comes whole or in pieces; and a record parsing its text again after
// each piece (costing only what came) ends where a parse of the whole text ends.
#include <memory>
#include <random>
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

// The growing record is read between its parses only now and then, so that values left
// in its text by one parse are still there for the next; at the end its list is read in
// a random order, then a copy of it after the record's text changed, grew, was replaced
// or the record was destroyed.
void CompareGrowing(std::string_view text) {
  std::vector<Box>& boxes = CapturedBoxes();
  std::minstd_rand random = InputRandom(text, 0x6a09e667);
  auto growing = std::make_unique<RPCDataClass>();
  RPCDataClass whole;
  std::string so_far;
  const std::vector<std::string_view> pieces = Pieces(text);
  for (size_t p = 0; p < pieces.size(); ++p) {
    so_far.append(pieces[p]);
    growing->AppendReceived(pieces[p]);
    boxes.clear();
    growing->ParseReceivedData();
    const size_t growing_boxes = boxes.size();
    boxes.clear();
    whole.SetReceivedStream(so_far);
    whole.ParseReceivedData();
    Check(growing_boxes == boxes.size(), "a growing text fails as the whole");
    if (p + 1 < pieces.size() && random() % 4 == 0) {
      Check(ParsedFields(*growing) == ParsedFields(whole), "a growing text parses as the whole");
    }
  }
  const Columns expected = ColumnsOf(whole.Parameters());
  ReadInRandomOrder(growing->Parameters(), expected, random, "the growing record read back");
  Check(ParsedFields(*growing) == ParsedFields(whole), "a growing text parses as the whole");

  // Parsed again so that its values lie in the text, then changed under a copy.
  growing->SetReceivedStream(so_far);
  growing->ParseReceivedData();
  const ParameterList copy = growing->Parameters();
  switch (random() % 4) {
    case 0:
      growing->AppendReceived(std::string(random() % 5000, 'x'));
      break;
    case 1:
      growing->SetReceivedStream(std::string(random() % 40, 'y'));
      break;
    case 2:
      growing.reset();
      break;
    default:
      break;
  }
  ReadInRandomOrder(copy, expected, random, "a copy read after the text changed");
  if (growing) ReadInRandomOrder(growing->Parameters(), expected, random, "the record read after");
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
