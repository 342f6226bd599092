// Verify that the call record starts empty and carries a call through compose and parse unchanged.
#include "zorvanetic/record/rpc_data_class.h"

#include <gtest/gtest.h>

#include <string>

#include "message_owners.h"
#include "support/message_box_recorder.h"
#include "zorvanetic/record/message_composer.h"

namespace zorvanetic {
namespace {

using testing::AnswerOwner;
using testing::MessageBoxRecorder;

TEST(RPCDataClass, StartsWithEmptyFields) {
  RPCDataClass record;
  EXPECT_EQ(record.ReceivedVersion(), "");
  EXPECT_EQ(record.ServerAddress(), "");
  EXPECT_EQ(record.ServerListeningPort(), 0);
  EXPECT_EQ(record.ClientAddress(), "");
  EXPECT_EQ(record.ClientPort(), 0);
  EXPECT_EQ(record.ClientHostName(), "");
  EXPECT_EQ(record.ServerApplicationName(), "");
  EXPECT_EQ(record.ServerFunctionName(), "");
  EXPECT_EQ(record.ClientApplicationName(), "");
  EXPECT_EQ(record.FunctionReturnMessage(), "");
  EXPECT_EQ(record.ReceivedStream(), "");
  EXPECT_EQ(record.WKA(), "");
  // A list with nothing in it still has one column, holding an empty name and value.
  EXPECT_EQ(record.Parameters().Columns(), 1);
}

// The record's own setters check and trim nothing: a negative port, outer blanks and the text of
// the line-break escape all stay as given. Turning that escape into CR LF belongs to the parsing
// of a received value.
TEST(RPCDataClass, SettersStoreValuesUnchanged) {
  RPCDataClass record;
  record.SetServerListeningPort(-5);
  record.SetServerApplicationName("  Stock ");
  record.SetServerFunctionName("a%10%13b");
  record.SetFunctionReturnMessage("Ünïcödé");
  record.SetWKA("piece");
  record.SetReceivedStream("all");
  record.AppendReceived(" more");
  EXPECT_EQ(record.ServerListeningPort(), -5);
  EXPECT_EQ(record.ServerApplicationName(), "  Stock ");
  EXPECT_EQ(record.ServerFunctionName(), "a%10%13b");
  EXPECT_EQ(record.FunctionReturnMessage(), "Ünïcödé");
  EXPECT_EQ(record.WKA(), "piece");
  EXPECT_EQ(record.ReceivedStream(), "all more");
}

// A whole call without sockets: request composed, parsed by the record, answer
// composed by the record and parsed with the answer table.
TEST(RPCDataClass, NonAsciiNamesAndValuesRoundTrip) {
  // Catches message boxes for the whole test, because a failed parse shows a box; the last check
  // wants none.
  MessageBoxRecorder boxes;
  // Names may hold anything but CR LF; values anything.
  const std::pair<std::string, std::string> params[] = {
      {"Città", "Roma"}, {"Ünïcödé", "Ünïcödé"},    {"😀 emoji 🎉", "🎉"},
      {"ſı", "ſı"},      {"Lines", "a\r\nb\rc\nd"}, {" x ", " y "}};
  // Insertion order becomes the parameter number, so "Città" is 1 and "Lines" is 5 on both sides
  // of the trip.
  ParameterList request_params;
  for (const auto& [name, value] : params) request_params.SetParameterValue(name, Variant(value));
  const LocalEndpoint socket{[] { return std::string("::1"); }, [] { return int32_t{40000}; },
                             [] { return std::string("höst"); }};
  std::string request;
  ComposeRequest(request, {"Ördini", "sèrver", 5000, "Magazzino", "Prezzo€"}, request_params,
                 socket);

  RPCDataClass record;
  record.SetReceivedStream(request);
  record.ParseReceivedData();
  EXPECT_EQ(record.ClientHostName(), "höst");
  EXPECT_EQ(record.ClientApplicationName(), "Ördini");
  EXPECT_EQ(record.ServerAddress(), "sèrver");
  EXPECT_EQ(record.ServerFunctionName(), "Prezzo€");
  // The CR LF inside "Lines" would end its value early, so "a\r\nb\rc\nd" travels as
  // "a%10%13b\rc\nd" and is turned back by the parse; the lone CR and LF need no escape.
  for (const auto& [name, value] : params) EXPECT_EQ(record.GetParameterValue(name), value);
  EXPECT_EQ(record.Parameters().Name(1), "Città");
  // Lookup ignores case beyond ASCII: À and à both find the name sent as "Città".
  EXPECT_EQ(record.GetParameterValue("CITTÀ"), "Roma");
  EXPECT_EQ(record.GetParameterValue("città"), "Roma");

  // The record keeps the six request parameters, so this new name becomes the seventh and the
  // answer carries them all.
  record.SetParameterValue("Résultat", Variant("✓"));
  record.SetFunctionReturnMessage("Fatto ✓");
  const std::string answer = record.PrepareMessage(Variant(int32_t{5000}), Variant("sérvér"));
  AnswerOwner owner;
  ParameterList answer_params;
  // The table points into owner, which must stay in place until the parse is done.
  const auto keys = owner.Keys();
  EXPECT_FALSE(ParseMessage(answer, owner.received_version, keys, answer_params));
  EXPECT_EQ(owner.server_host_name, "sérvér");
  EXPECT_EQ(owner.function_return_message, "Fatto ✓");
  EXPECT_EQ(owner.client_host_name, "höst");
  for (const auto& [name, value] : params) {
    EXPECT_EQ(answer_params.GetParameterValue(name), value);
  }
  EXPECT_EQ(answer_params.Name(5), "Lines");
  EXPECT_EQ(answer_params.GetParameterValue("RÉSULTAT"), "✓");
  EXPECT_TRUE(boxes.boxes().empty());
}

// A value's own "%10%13" is not escaped again on the way out, so parsing can't tell it from an
// escaped line break and "50%10%13" arrives as "50" and CR LF. A lone LF is left alone in both
// directions.
TEST(RPCDataClass, ValueHoldingTheEscapeComesBackWithALineBreak) {
  ParameterList params;
  params.SetParameterValue("A", Variant("50%10%13"));
  params.SetParameterValue("B", Variant("lone\nLF"));
  std::string request;
  ComposeRequest(request, {}, params,
                 {[] { return std::string(); }, [] { return 0; }, [] { return std::string(); }});
  RPCDataClass record;
  record.SetReceivedStream(request);
  record.ParseReceivedData();
  EXPECT_EQ(record.GetParameterValue("A"), "50\r\n");
  EXPECT_EQ(record.GetParameterValue("B"), "lone\nLF");
}

TEST(RPCDataClass, EmptyListTravelsAndComesBackEmpty) {
  std::string request;
  ComposeRequest(request, {}, ParameterList(),
                 {[] { return std::string(); }, [] { return 0; }, [] { return std::string(); }});
  RPCDataClass record;
  // An earlier parameter shows that parsing replaces the list: without it the check would also
  // pass if the old list were left in place.
  record.SetParameterValue("Old", Variant("x"));
  record.SetReceivedStream(request);
  record.ParseReceivedData();
  TextArray list;
  record.GetParametersList(list);
  EXPECT_EQ(list, TextArray::Make2D(2, 1));
}

}  // namespace
}  // namespace zorvanetic
