// Verify that values a parse leaves in the received text read the same as copied
// ones whatever happens to that text, the record or the list afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "message_owners.h"
#include "record/held_text.h"
#include "record/message_parser.h"
#include "support/message_box_recorder.h"
#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic {
namespace {

using testing::MessageBoxRecorder;
using testing::RequestOwner;
using Columns = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kHead =
    "ZorvanetVersion:1.0\r\n"
    "ClientAddress:192.0.2.20\r\n"
    "ClientPort:1055\r\n"
    "ServerFunctionName:GetPrice\r\n";

std::string Lines(const Columns& params) {
  std::string text;
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    text += "ParameterName(" + n + "):" + params[i].first + "\r\n";
    text += "ParameterValue(" + n + "):" + params[i].second + "\r\n";
  }
  return text;
}

std::string Request(const Columns& params) {
  return std::string(kHead) + Lines(params) + "EOMflag:Yes\r\n";
}

// Values on both sides of the length a parse leaves in the text, with and without
// escapes, and as the host reads them.
const Columns kWire = {{"Short", "sixteen-bytes-16"},
                       {"Long", "seventeen-bytes17"},
                       {"Escaped", "first line%10%13second line, long enough"},
                       {"Big", std::string(5000, 'b') + "%10%13" + std::string(3000, 'c')},
                       {"Blank", ""}};
const Columns kRead = {{"Short", "sixteen-bytes-16"},
                       {"Long", "seventeen-bytes17"},
                       {"Escaped", "first line\r\nsecond line, long enough"},
                       {"Big", std::string(5000, 'b') + "\r\n" + std::string(3000, 'c')},
                       {"Blank", ""}};

Columns ByValue(const ParameterList& list) {
  Columns out;
  for (int32_t c = 1; c <= list.Columns(); ++c) out.emplace_back(list.Name(c), list.Value(c));
  return out;
}

Columns ByName(const ParameterList& list) {
  Columns out;
  for (int32_t c = 1; c <= list.Columns(); ++c) {
    out.emplace_back(list.Name(c), list.GetParameterValue(list.Name(c)));
  }
  return out;
}

Columns ByTable(const ParameterList& list) {
  TextArray table;
  list.GetParametersList(table);
  Columns out;
  for (int32_t c = 1; c <= table.UpperBound(2); ++c)
    out.emplace_back(table.At(1, c), table.At(2, c));
  return out;
}

// A list parsed from a held text with the request table.
struct HeldParse {
  HeldText held;
  RequestOwner owner;
  ParameterList list;

  bool Parse() {
    const auto keys = owner.Keys();
    return !ParseMessage(held, owner.received_version, keys, list);
  }
};

// Each case parses kWire into a record, does something to the record's text, the
// record or the list, and reads every value each way the host can.
TEST(HeldValues, ReadTheSameWhateverHappensToTheText) {
  const Columns other = {{"Other", std::string(40, 'o')}};
  struct Case {
    const char* label;
    std::function<void(std::unique_ptr<RPCDataClass>&)> then;
    const Columns& record_reads;  // what the record's own list reads afterwards
  };
  const Case cases[] = {
      {"nothing", [](auto&) {}, kRead},
      {"text replaced", [](auto& r) { r->SetReceivedStream("something else entirely"); }, kRead},
      {"text replaced by an empty one", [](auto& r) { r->SetReceivedStream(""); }, kRead},
      {"text grown far past its room",
       [](auto& r) { r->AppendReceived(std::string(1 << 20, 'x')); }, kRead},
      {"record destroyed", [](auto& r) { r.reset(); }, kRead},
      {"record parses another request",
       [&](auto& r) {
         r->SetReceivedStream(Request(other));
         ASSERT_FALSE(r->ParseRequest());
       },
       other},
  };
  for (const Case& c : cases) {
    for (auto read : {ByValue, ByName, ByTable}) {
      auto record = std::make_unique<RPCDataClass>();
      record->SetReceivedStream(Request(kWire));
      ASSERT_FALSE(record->ParseRequest()) << c.label;
      const ParameterList copy = record->Parameters();
      c.then(record);
      EXPECT_EQ(read(copy), kRead) << c.label;
      if (record) {
        EXPECT_EQ(read(record->Parameters()), c.record_reads) << c.label;
      }
    }
  }
}

// The host's own changes to a list whose values are still in the text.
TEST(HeldValues, HostChangesReplaceOnlyWhatTheyName) {
  MessageBoxRecorder boxes;
  RPCDataClass record;
  record.SetReceivedStream(Request(kWire));
  ASSERT_FALSE(record.ParseRequest());
  record.SetParameterValue("long", Variant(std::string("mine")));
  record.SetParameterValue("Added", Variant(std::string(30, 'a')));
  Columns expected = kRead;
  expected[1].second = "mine";
  expected.emplace_back("Added", std::string(30, 'a'));
  EXPECT_EQ(ByValue(record.Parameters()), expected);

  // A parse after the host's change reads the whole text again.
  record.AppendReceived("more\r\n");
  ASSERT_FALSE(record.ParseRequest());
  EXPECT_EQ(ByName(record.Parameters()), kRead);

  record.ClearParameters();
  EXPECT_EQ(ByValue(record.Parameters()), (Columns{{"", ""}}));
  EXPECT_TRUE(boxes.boxes().empty());
}

// A request parsed whole or as it arrives in pieces of a few bytes, its values left
// in a text that moves as it grows; a parameter with an empty name is overwritten by
// the next. Once every value is read, the list no longer shares the text.
TEST(HeldValues, ResumedParsesOfAGrowingTextKeepEveryValue) {
  Columns wire = kWire;
  wire.insert(wire.begin() + 2, {"", std::string(100, 'e')});
  const std::string text = Request(wire);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{4096}, text.size()}) {
    HeldText held;
    RequestOwner owner;
    const auto keys = owner.Keys();
    ParameterList list;
    ParseCache cache;
    for (size_t at = 0; at < text.size(); at += piece) {
      held.Append(std::string_view(text).substr(at, piece));
      // Until its port line is whole, a part of the request fails on the port.
      (void)ParseMessage(held, owner.received_version, keys, list, cache);
    }
    ASSERT_FALSE(ParseMessage(held, owner.received_version, keys, list, cache)) << piece;
    const std::weak_ptr<const std::string> shared = held.Share();
    EXPECT_EQ(ByValue(list), kRead) << piece;
    EXPECT_EQ(shared.use_count(), 1) << piece;
  }
}

// A text that grows after a parse whose one value left in it is an empty-named last
// column: the next parse overwrites that column with another value left in the text,
// and both the list and a copy of it read that value.
TEST(HeldValues, AnEmptyNamedHeldColumnOverwrittenByALaterParseKeepsTheText) {
  const std::string first(40, 'a');
  const std::string second(50, 'b');
  const std::string third(17, 'c');
  struct Case {
    const char* label;
    std::string more;  // appended after the first parse
    Columns reads;     // what the list reads after the second parse
  };
  const Case cases[] = {
      {"empty-named long value",
       Lines({{"", first}, {"", second}}).substr(Lines({{"", first}}).size()),
       {{"", second}}},
      {"named long value",
       Lines({{"", first}, {"Q", second}}).substr(Lines({{"", first}}).size()),
       {{"Q", second}}},
      {"two more",
       Lines({{"", first}, {"", second}, {"", third}}).substr(Lines({{"", first}}).size()),
       {{"", third}}},
      {"short value",
       Lines({{"", first}, {"", "short"}}).substr(Lines({{"", first}}).size()),
       {{"", "short"}}},
  };
  for (const Case& c : cases) {
    HeldText held;
    RequestOwner owner;
    const auto keys = owner.Keys();
    ParameterList list;
    ParseCache cache;
    held.Append(std::string(kHead) + Lines({{"", first}}) + "EOMflag:Yes\r\n");
    ASSERT_FALSE(ParseMessage(held, owner.received_version, keys, list, cache)) << c.label;
    held.Append(c.more);
    ASSERT_FALSE(ParseMessage(held, owner.received_version, keys, list, cache)) << c.label;
    const ParameterList copy = list;
    EXPECT_EQ(ByName(copy), c.reads) << c.label;
    EXPECT_EQ(ByValue(list), c.reads) << c.label;
    // The same through the record, as the server's reception drives it.
    RPCDataClass record;
    record.AppendReceived(std::string(kHead) + Lines({{"", first}}) + "EOMflag:Yes\r\n");
    ASSERT_FALSE(record.ParseRequest()) << c.label;
    record.AppendReceived(c.more);
    ASSERT_FALSE(record.ParseRequest()) << c.label;
    EXPECT_EQ(ByTable(record.Parameters()), c.reads) << c.label;
  }
}

// The list shares the text only while a value is left in it, and a text shared so is
// never changed under it.
TEST(HeldValues, TheTextIsSharedUntilTheLastValueIsCopiedOut) {
  const std::string text = Request({{"A", std::string(20, 'a')}, {"B", std::string(30, 'b')}});
  HeldParse parse;
  parse.held.Assign(text);
  ASSERT_TRUE(parse.Parse());
  const std::weak_ptr<const std::string> shared = parse.held.Share();
  parse.held.Clear();
  EXPECT_EQ(parse.held.str(), "");
  ASSERT_FALSE(shared.expired());
  EXPECT_EQ(*shared.lock(), text);
  EXPECT_EQ(parse.list.Value(1), std::string(20, 'a'));
  EXPECT_FALSE(shared.expired());
  EXPECT_EQ(parse.list.GetParameterValue("b"), std::string(30, 'b'));
  EXPECT_TRUE(shared.expired());

  // A text no list shares is changed in place, and a copy is a text of its own.
  HeldText own;
  own.Assign("one");
  const std::weak_ptr<const std::string> first = own.Share();
  own.Assign("two");
  EXPECT_EQ(*first.lock(), "two");
  HeldText copy = own;
  copy.Append(" three");
  EXPECT_EQ(own.str(), "two");
  EXPECT_EQ(copy.str(), "two three");
}

// Values the host never reads, the list parsed again or given up, hold nothing.
TEST(HeldValues, AListRefilledOrClearedLetsTheTextGo) {
  const std::string text = Request({{"A", std::string(20, 'a')}});
  HeldParse parse;
  parse.held.Assign(text);
  ASSERT_TRUE(parse.Parse());
  std::weak_ptr<const std::string> shared = parse.held.Share();
  parse.held.Assign(Request({{"A", "short"}}));
  ASSERT_TRUE(parse.Parse());
  EXPECT_TRUE(shared.expired());
  EXPECT_EQ(parse.list.Value(1), "short");

  parse.held.Assign(text);
  ASSERT_TRUE(parse.Parse());
  shared = parse.held.Share();
  parse.held.Clear();
  parse.list.ClearParameters();
  EXPECT_TRUE(shared.expired());
}

// A copy holds its own values: it keeps nothing of the text alive, so the source's
// text may grow or go (on whatever thread) while the copy is read.
TEST(HeldValues, ACopySharesNothingWithItsSource) {
  for (const bool assigned : {false, true}) {
    HeldParse parse;
    parse.held.Assign(Request(kWire));
    ASSERT_TRUE(parse.Parse());
    const std::weak_ptr<const std::string> shared = parse.held.Share();
    ParameterList copy;
    if (assigned) {
      copy = parse.list;
    } else {
      copy = ParameterList(parse.list);
    }
    parse.held.Clear();              // gives the shared text up to the lists
    EXPECT_FALSE(shared.expired());  // the source still shares it
    parse.list.ClearParameters();
    EXPECT_TRUE(shared.expired()) << (assigned ? "assigned" : "constructed");
    EXPECT_EQ(ByValue(copy), kRead);
  }
}

// Const reads of one list on several threads at once, each way the host reads, all
// start before any value was copied out: each reader gets every value.
TEST(HeldValues, ConstReadsOnSeveralThreadsAtOnceReadTheSame) {
  for (auto read : {ByValue, ByName, ByTable}) {
    for (int round = 0; round < 20; ++round) {
      HeldParse parse;
      parse.held.Assign(Request(kWire));
      ASSERT_TRUE(parse.Parse());
      const ParameterList& list = parse.list;
      std::atomic<int> waiting{4};
      std::vector<Columns> seen(4);
      std::vector<std::thread> readers;
      for (size_t t = 0; t < seen.size(); ++t) {
        readers.emplace_back([&, t] {
          --waiting;
          while (waiting.load() > 0) {
          }
          seen[t] = read(list);
        });
      }
      for (std::thread& reader : readers) reader.join();
      for (const Columns& columns : seen) EXPECT_EQ(columns, kRead) << round;
    }
  }
}

}  // namespace
}  // namespace zorvanetic
