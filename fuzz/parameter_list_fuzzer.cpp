// The parameter list against a plain model: any sequence of sets, lookups, clears, whole-table
// replacements and parses (their long values left in the received text, which then changes)
// leaves the same columns, finds the same first match and refuses the same names, read in any
// order; a parse may come in pieces, resumed after each with nothing read between.
#include <fuzzer/FuzzedDataProvider.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "record/held_text.h"
#include "record/message_parser.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text.h"
#include "zorvanetic/record/line_text.h"
#include "zorvanetic/record/message_composer.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic::fuzz {
namespace {

std::string Key(std::string_view name) {
  return std::string(text::StripBlanks(text::UpperCase(name)));
}

// The list as described: columns in order, the first match by key wins, a new name
// fills an empty-named last column or is appended.
struct Model {
  Columns columns{{"", ""}};

  int Find(std::string_view name) const {
    const std::string key = Key(name);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (Key(columns[i].first) == key) return static_cast<int>(i);
    }
    return -1;
  }
  void Set(const std::string& name, const std::string& value) {
    if (const int i = Find(name); i >= 0) {
      columns[i].second = value;
      return;
    }
    if (!columns.back().first.empty()) columns.emplace_back();
    columns.back() = {name, value};
  }
  std::string Get(std::string_view name) const {
    const int i = Find(name);
    return i < 0 ? std::string() : columns[i].second;
  }
};

// Names that collide after upper-casing and stripping blanks, and some that must be refused.
std::string Name(FuzzedDataProvider& input) {
  static const char* const kNames[] = {"",      " ",   "a",    "A",    " a ",   "a b", "Città",
                                       "CITTÀ", "ı",   "I",    "ſ",    "S",     "\t",  "x\r",
                                       "\ny",   "Qty", "QTY ", "\xff", "%10%13"};
  if (input.ConsumeBool())
    return kNames[input.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)];
  return input.ConsumeRandomLengthString(6);
}

Columns Contents(const ParameterList& list) {
  Columns out;
  for (int32_t c = 1; c <= list.Columns(); ++c) out.emplace_back(list.Name(c), list.Value(c));
  return out;
}

// Runs `change` on the list; a name holding CR or LF must be refused with 5 and change nothing.
template <typename Change>
void Apply(ParameterList& list, Model& model, bool refused, Change change, Model next) {
  try {
    change();
    Check(!refused, "a name with a line break was taken");
    model = std::move(next);
  } catch (const Error& e) {
    Check(refused && e.Number() == 5, "an unexpected error");
  }
  Check(Contents(list) == model.columns, "columns after a change");
}

// A request of a few parameters, parsed into `list` from `held`, whose text then
// changes as a record's or a client's may; the model becomes what was parsed.
void ParseInto(FuzzedDataProvider& input, ParameterList& list, HeldText& held, Model& model) {
  std::string text = "ZorvanetVersion:1.0\r\nClientPort:1\r\n";
  Model parsed;
  const int count = input.ConsumeIntegralInRange(0, 4);
  for (int i = 1; i <= count; ++i) {
    std::string name = Name(input);
    if (!IsLineText(name)) name.clear();
    std::string value = input.ConsumeRandomLengthString(40);
    std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
    if (input.ConsumeBool()) value.insert(value.size() / 2, "%10%13");
    const std::string n = std::to_string(i);
    text += "ParameterName(" + n + "):" + name + "\r\nParameterValue(" + n + "):" + value + "\r\n";
    if (!parsed.columns.back().first.empty()) parsed.columns.emplace_back();
    parsed.columns.back() = {name, RevertVbCrLf(value)};
  }
  text += "EOMflag:Yes\r\n";
  std::string version;
  CallFields fields;
  const auto keys = RequestTable(fields);
  if (input.ConsumeBool()) {
    held.Assign(text);
    Check(!ParseMessage(held, version, keys, list), "a parse failed");
  } else {
    // As a held request arrives: parsed again after each piece, nothing read between.
    held.Clear();
    ParseCache cache;
    for (std::string_view piece : Pieces(text, 6)) {
      held.Append(piece);
      (void)ParseMessage(held, version, keys, list, cache);  // a part may fail on its port
    }
    Check(!ParseMessage(held, version, keys, list, cache), "a resumed parse failed");
  }
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      held.Clear();
      break;
    case 1:
      held.Assign(input.ConsumeRandomLengthString(8));
      break;
    case 2:
      held.Append(std::string(input.ConsumeIntegralInRange(0, 4096), 'x'));
      break;
    default:
      break;
  }
  model = std::move(parsed);
}

}  // namespace
}  // namespace zorvanetic::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvanetic;
  using namespace zorvanetic::fuzz;
  FuzzedDataProvider input(data, size);
  ParameterList list;
  HeldText held;
  Model model;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 6)) {
      case 0:
        list.ClearParameters();
        model = Model();
        Check(Contents(list) == model.columns, "cleared");
        break;
      case 1: {
        const std::string name = Name(input);
        const std::string value = input.ConsumeRandomLengthString(8);
        Model next = model;
        next.Set(name, value);
        Apply(
            list, model, !IsLineText(name), [&] { list.SetParameterValue(name, Variant(value)); },
            next);
        break;
      }
      case 2: {
        const std::string name = Name(input);
        Check(list.GetParameterValue(name) == model.Get(name), "lookup");
        break;
      }
      case 3: {
        const int32_t columns = input.ConsumeIntegralInRange(1, 4);
        TextArray table = TextArray::Make2D(2, columns);
        Model next;
        next.columns.clear();
        bool refused = false;
        for (int32_t c = 1; c <= columns; ++c) {
          table.At(1, c) = Name(input);
          table.At(2, c) = input.ConsumeRandomLengthString(4);
          refused |= !IsLineText(table.At(1, c));
          next.columns.emplace_back(table.At(1, c), table.At(2, c));
        }
        Apply(
            list, model, refused, [&] { list.SetParametersList(table); }, next);
        break;
      }
      case 4:
        ParseInto(input, list, held, model);
        break;
      case 5: {
        std::minstd_rand random(input.ConsumeIntegral<uint32_t>());
        ReadInRandomOrder(list, model.columns, random, "read in a random order");
        break;
      }
      default: {
        TextArray copy;
        list.GetParametersList(copy);
        Columns got;
        for (int32_t c = 1; c <= copy.UpperBound(2); ++c)
          got.emplace_back(copy.At(1, c), copy.At(2, c));
        Check(copy.UpperBound(1) == 2 && got == model.columns, "copy of the list");
      }
    }
  }
  return 0;
}
