// Verify that the parameter list stores, finds and copies parameters as callers rely on.
#include "zorvanetic/record/parameter_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "record/parameter_list_impl.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic {
namespace {

using Columns = std::vector<std::pair<std::string, std::string>>;

// Reads through Name and Value from column 1 up, so a test sees names exactly as stored, with
// their case and blanks, and also sees duplicates that a lookup would hide behind the first match.
// Rows after the second don't show up here.
Columns Contents(const ParameterList& list) {
  Columns out;
  for (int32_t c = 1; c <= list.Columns(); ++c) out.emplace_back(list.Name(c), list.Value(c));
  return out;
}

// Builds the layout SetParametersList takes: names in row 1, values in row 2, one column per pair.
// The vector counts from 0 and the array from 1, hence c + 1: for {{"A", "a"}, {"B", "b"}}, At(1,
// 2) is "B" and At(2, 2) is "b".
TextArray Table(const Columns& columns) {
  TextArray table = TextArray::Make2D(2, static_cast<int32_t>(columns.size()));
  for (size_t c = 0; c < columns.size(); ++c) {
    table.At(1, static_cast<int32_t>(c + 1)) = columns[c].first;
    table.At(2, static_cast<int32_t>(c + 1)) = columns[c].second;
  }
  return table;
}

// A list of `count` columns named P1, P2, ... with values V1, V2, ...
ParameterList Numbered(int32_t count) {
  TextArray table = TextArray::Make2D(2, count);
  for (int32_t c = 1; c <= count; ++c) {
    table.At(1, c) = std::string("P").append(std::to_string(c));
    table.At(2, c) = std::string("V").append(std::to_string(c));
  }
  ParameterList list;
  list.SetParametersList(table);
  return list;
}

// Turns a thrown Error into its number so that it can be compared in one line; 0 means nothing was
// thrown. Exceptions of other types pass through and fail the test.
int32_t ErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Error& e) {
    return e.Number();
  }
  return 0;
}

TEST(ParameterList, NewListIsOnePlaceholderColumn) {
  ParameterList list;
  TextArray copy;
  list.GetParametersList(copy);
  EXPECT_EQ(copy, Table({{"", ""}}));
  EXPECT_EQ(list.GetParameterValue("Anything"), "");
  // The empty name matches the placeholder while "Anything" matches nothing, yet both give empty
  // text: the value alone does not tell a caller whether the name was found.
  EXPECT_EQ(list.GetParameterValue(""), "");
}

// Each case runs a few SetParameterValue calls on a new list and checks the columns.
TEST(ParameterList, SetParameterValueFillsTheFreeLastColumnOrAppends) {
  struct Step {
    std::string name;
    Variant value;
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
    Columns expected;
  };
  // The cases follow one order of choices: update the first matching column, else overwrite the
  // last column if its name is empty, else append. After ("", "x"), storing Qty replaces both name
  // and value, so "x" is gone. After A and then "  ", the last name is blank but not empty, so Qty
  // becomes column 3.
  const Case cases[] = {
      {"first name fills the placeholder", {{"Qty", Variant(int32_t{3})}}, {{"Qty", "3"}}},
      {"second new name appends",
       {{"Qty", Variant(int32_t{3})}, {"Item", Variant("A-100")}},
       {{"Qty", "3"}, {"Item", "A-100"}}},
      {"other case updates, stored name kept",
       {{"Qty", Variant(int32_t{3})}, {"QTY", Variant(int32_t{4})}},
       {{"Qty", "4"}}},
      {"blanks around the name are ignored for matching",
       {{"Qty", Variant(int32_t{3})}, {"  qty ", Variant(int32_t{5})}},
       {{"Qty", "5"}}},
      {"a tab is part of the name",
       {{"Qty", Variant("1")}, {"\tQty", Variant("2")}},
       {{"Qty", "1"}, {"\tQty", "2"}}},
      {"empty name fills the placeholder and keeps N at 1", {{"", Variant("x")}}, {{"", "x"}}},
      {"then the next new name overwrites the placeholder",
       {{"", Variant("x")}, {"Qty", Variant("7")}},
       {{"Qty", "7"}}},
      {"a blank name matches the empty placeholder", {{"  ", Variant("x")}}, {{"", "x"}}},
      {"a blank name is not free",
       {{"A", Variant("a")}, {"  ", Variant("x")}, {"Qty", Variant("7")}},
       {{"A", "a"}, {"  ", "x"}, {"Qty", "7"}}},
      {"null stores empty text", {{"Qty", Variant::Null()}}, {{"Qty", ""}}},
      {"name stored exactly", {{" Città ", Variant(2.5)}}, {{" Città ", "2.5"}}},
      {"non-ASCII names match per character",
       {{"CITTÀ", Variant("1")},
        {"città", Variant("2")},
        {"ÜNÏCÖDÉ", Variant("3")},
        {"ünïcödé", Variant("4")}},
       {{"CITTÀ", "2"}, {"ÜNÏCÖDÉ", "4"}}},
      {"dotless i and long s upper-case to I and S",
       {{"LIST", Variant("1")}, {"lıſt", Variant("2")}},
       {{"LIST", "2"}}},
  };
  for (const Case& c : cases) {
    ParameterList list;
    for (const Step& step : c.steps) list.SetParameterValue(step.name, step.value);
    EXPECT_EQ(Contents(list), c.expected) << c.label;
  }
}

TEST(ParameterList, LookupsFindTheFirstMatch) {
  ParameterList list;
  // A table may bring in names that count as equal: "A" and "a " differ only in case and outer
  // blanks. Lookup and update both stop at column 1, so "third" stays stored but cannot be reached
  // by name.
  list.SetParametersList(Table({{"A", "first"}, {"B", "b"}, {"a ", "third"}}));
  EXPECT_EQ(list.GetParameterValue("A"), "first");
  EXPECT_EQ(list.GetParameterValue(" a"), "first");
  list.SetParameterValue("a", Variant("new"));
  EXPECT_EQ(Contents(list), (Columns{{"A", "new"}, {"B", "b"}, {"a ", "third"}}));
  ParameterList unicode;
  unicode.SetParameterValue("CITTÀ", Variant("Roma"));
  EXPECT_EQ(unicode.GetParameterValue("città"), "Roma");
  // Matching ignores case but not accents, so "citta" is a different name and gives empty text.
  EXPECT_EQ(unicode.GetParameterValue("citta"), "");
}

TEST(ParameterList, EmptyNameFindsAnEmptyOrBlankName) {
  ParameterList list;
  // Names are compared without their outer blanks, so " " and "" are equal and column 2 is found
  // before column 3, whichever of the two is asked for.
  list.SetParametersList(Table({{"A", "a"}, {" ", "blank"}, {"", "empty"}}));
  EXPECT_EQ(list.GetParameterValue(""), "blank");
  EXPECT_EQ(list.GetParameterValue("   "), "blank");
}

TEST(ParameterList, FreeLastColumnFromATableIsFilled) {
  ParameterList list;
  // Columns 2 and 3 both have an empty name, but only the last one is free to be overwritten:
  // "New" takes column 3 and "last" is lost, while "old" stays.
  list.SetParametersList(Table({{"A", "a"}, {"", "old"}, {"", "last"}}));
  list.SetParameterValue("New", Variant("n"));
  EXPECT_EQ(Contents(list), (Columns{{"A", "a"}, {"", "old"}, {"New", "n"}}));
  // The empty name in the middle still matches an empty name.
  EXPECT_EQ(list.GetParameterValue(""), "old");
}

TEST(ParameterList, ValueWithoutTextFormLeavesThePartialState) {
  // An array has no text form, so storing it fails with error 13. By then a new name is already in
  // its column, which is why the second and third cases expect the name without the new value.
  const Variant no_text(TextArray::Make2D(2, 1));
  struct Case {
    const char* label;
    Columns start;
    const char* name;
    Columns expected;
  };
  const Case cases[] = {
      {"matched column unchanged", {{"Qty", "3"}}, "qty", {{"Qty", "3"}}},
      {"new name appended with an empty value",
       {{"Qty", "3"}},
       "Item",
       {{"Qty", "3"}, {"Item", ""}}},
      {"new name in the free last column keeps its old value",
       {{"Qty", "3"}, {"", "old"}},
       "Item",
       {{"Qty", "3"}, {"Item", "old"}}},
  };
  for (const Case& c : cases) {
    ParameterList list;
    list.SetParametersList(Table(c.start));
    EXPECT_EQ(ErrorOf([&] { list.SetParameterValue(c.name, no_text); }), 13) << c.label;
    EXPECT_EQ(Contents(list), c.expected) << c.label;
    // The name stored by the failed call is found like any other.
    EXPECT_EQ(list.GetParameterValue(c.name), c.expected.back().second) << c.label;
  }
}

TEST(ParameterList, ClearParametersGivesBackTheEmptyList) {
  ParameterList list;
  list.SetParameterValue("A", Variant("1"));
  list.SetParameterValue("B", Variant("2"));
  // Four rows and two columns, so that clearing has to bring back the row count as well as the
  // single placeholder column.
  TextArray wide({{1, 4}, {1, 2}});
  list.SetParametersList(wide);
  list.ClearParameters();
  EXPECT_EQ(list.Rows(), 2);
  EXPECT_EQ(Contents(list), (Columns{{"", ""}}));
  list.SetParameterValue("C", Variant("3"));
  EXPECT_EQ(Contents(list), (Columns{{"C", "3"}}));
}

TEST(ParameterList, GetParametersListGivesAnIndependentCopy) {
  ParameterList list;
  list.SetParameterValue("A", Variant("1"));
  TextArray copy({{0, 5}});  // any earlier shape is replaced
  list.GetParametersList(copy);
  EXPECT_EQ(copy, Table({{"A", "1"}}));
  // Checks one direction, that a change to the copy does not reach the list; the update of "A"
  // below checks the other.
  copy.At(2, 1) = "changed";
  EXPECT_EQ(list.GetParameterValue("A"), "1");
  list.SetParameterValue("A", Variant("2"));
  EXPECT_EQ(copy.At(2, 1), "changed");
}

TEST(ParameterList, GetParametersListIntoAFixedArrayFails) {
  ParameterList list;
  list.SetParameterValue("A", Variant("1"));
  TextArray fixed = TextArray::Make2D(2, 3);
  // The marker and the differing column count make any partial write visible when the array is
  // compared with its earlier copy.
  fixed.At(1, 1) = "keep";
  fixed.SetFixed(true);
  const TextArray before = fixed;
  EXPECT_EQ(ErrorOf([&] { list.GetParametersList(fixed); }), 10);
  EXPECT_EQ(fixed, before);
  EXPECT_EQ(Contents(list), (Columns{{"A", "1"}}));
}

TEST(ParameterList, ExtraRowsSurviveTheRoundTrip) {
  TextArray table = TextArray::Make2D(3, 2);
  table.At(1, 1) = "A";
  table.At(2, 1) = "a";
  table.At(3, 1) = "row 3 of A";
  table.At(1, 2) = "B";
  table.At(3, 2) = "row 3 of B";
  ParameterList list;
  list.SetParametersList(table);
  list.SetParameterValue("C", Variant("c"));
  EXPECT_EQ(list.GetParameterValue("a"), "a");
  TextArray copy;
  list.GetParametersList(copy);
  // The appended column C spans all three rows. Its row 3 is empty, as is the value of B, which
  // was never set.
  TextArray expected = TextArray::Make2D(3, 3);
  expected.At(1, 1) = "A";
  expected.At(2, 1) = "a";
  expected.At(3, 1) = "row 3 of A";
  expected.At(1, 2) = "B";
  expected.At(3, 2) = "row 3 of B";
  expected.At(1, 3) = "C";
  expected.At(2, 3) = "c";
  EXPECT_EQ(copy, expected);
  ParameterList again;
  again.SetParametersList(copy);
  TextArray second;
  again.GetParametersList(second);
  EXPECT_EQ(second, expected);
}

TEST(ParameterList, SetParametersListRefusesBadShapesBeforeChangingAnything) {
  struct Case {
    const char* label;
    TextArray table;
  };
  // Each pair gives the lower and upper bound of one dimension, rows first. A usable table has two
  // dimensions that include rows 1 and 2 and column 1; {1, 0} is a dimension without elements, and
  // {2, 3} lacks index 1.
  const Case cases[] = {
      {"not dimensioned", TextArray()},
      {"one dimension", TextArray({{1, 4}})},
      {"three dimensions", TextArray({{1, 2}, {1, 2}, {1, 2}})},
      {"rows from 2", TextArray({{2, 3}, {1, 2}})},
      {"columns from 2", TextArray({{1, 2}, {2, 3}})},
      {"one row", TextArray({{1, 1}, {1, 3}})},
      {"no column", TextArray({{1, 2}, {1, 0}})},
      {"no row", TextArray({{1, 0}, {1, 2}})},
  };
  for (const Case& c : cases) {
    ParameterList list;
    list.SetParameterValue("Keep", Variant("me"));
    EXPECT_EQ(ErrorOf([&] { list.SetParametersList(c.table); }), 9) << c.label;
    EXPECT_EQ(Contents(list), (Columns{{"Keep", "me"}})) << c.label;
  }
}

TEST(ParameterList, SetParametersListSkipsIndexesBelowOne) {
  // Rows run from 0 to 2 and columns from -1 to 2. Only rows 1 to 2 and columns 1 to 2 are taken,
  // at the same indexes; the texts in row 0 and column 0 would show up if the table were shifted
  // instead.
  TextArray table({{0, 2}, {-1, 2}});
  table.At(0, 1) = "row 0";
  table.At(1, 0) = "column 0";
  table.At(1, 1) = "A";
  table.At(2, 1) = "a";
  table.At(1, 2) = "";
  table.At(2, 2) = "b";
  ParameterList list;
  list.SetParametersList(table);
  EXPECT_EQ(list.Rows(), 2);
  EXPECT_EQ(Contents(list), (Columns{{"A", "a"}, {"", "b"}}));
}

TEST(ParameterList, WalksStopAtThe16BitLimit) {
  // With exactly 32767 columns only a matching lookup or update gets through.
  ParameterList full = Numbered(ParameterList::kMaxColumns);
  // The match is in the very last column, so the walk ends before its counter has to pass 32767.
  EXPECT_EQ(full.GetParameterValue("p32767"), "V32767");
  // A miss has to step on to 32768, which does not fit in 16 bits, so it gives error 6 where a
  // shorter list gives empty text.
  EXPECT_EQ(ErrorOf([&] { full.GetParameterValue("missing"); }), 6);
  full.SetParameterValue("P1", Variant("again"));
  EXPECT_EQ(full.GetParameterValue("P1"), "again");
  EXPECT_EQ(ErrorOf([&] { full.SetParameterValue("missing", Variant("x")); }), 6);
  EXPECT_EQ(full.Columns(), ParameterList::kMaxColumns);
  TextArray copy;
  full.GetParametersList(copy);
  EXPECT_EQ(copy.UpperBound(2), ParameterList::kMaxColumns);

  // With more, every walk fails at once, even one that would match column 1.
  ParameterList longer = Numbered(ParameterList::kMaxColumns + 1);
  EXPECT_EQ(ErrorOf([&] { longer.GetParameterValue("P1"); }), 6);
  EXPECT_EQ(ErrorOf([&] { longer.SetParameterValue("P1", Variant("x")); }), 6);
  EXPECT_EQ(ErrorOf([&] { longer.GetParametersList(copy); }), 6);
  // Reading by column number needs no walk, so it still works, and it shows that the failed update
  // left the value alone.
  EXPECT_EQ(longer.Value(1), "V1");
}

TEST(ParameterList, SetParameterValueAppendsUpToTheLastPosition) {
  // With 32766 columns a miss ends at position 32767, which still fits, so one append succeeds.
  // The next miss fails and adds no column.
  ParameterList list = Numbered(ParameterList::kMaxColumns - 1);
  list.SetParameterValue("One more", Variant("fits"));
  EXPECT_EQ(list.Columns(), ParameterList::kMaxColumns);
  EXPECT_EQ(list.GetParameterValue("ONE MORE"), "fits");
  EXPECT_EQ(ErrorOf([&] { list.SetParameterValue("Too many", Variant("x")); }), 6);
  EXPECT_EQ(list.Columns(), ParameterList::kMaxColumns);
}

TEST(ParameterList, StoreParsedOverwritesOnlyAnEmptyLastName) {
  ParameterList list;
  ParameterListAccess::Of(list).StoreParsed("", "first");
  ParameterListAccess::Of(list).StoreParsed("B", "b");
  ParameterListAccess::Of(list).StoreParsed("B", "again");
  EXPECT_EQ(Contents(list), (Columns{{"B", "b"}, {"B", "again"}}));
  EXPECT_EQ(list.GetParameterValue("b"), "b");
}

// Copies are lists of their own; a list moved from is the empty list and goes on working.
TEST(ParameterList, CopiesAndMovesLeaveEveryListUsable) {
  ParameterList list;
  list.SetParameterValue("A", Variant("1"));
  list.SetParameterValue("B", Variant(std::string(40, 'b')));
  ParameterList copy = list;
  copy.SetParameterValue("A", Variant("changed"));
  EXPECT_EQ(Contents(list), (Columns{{"A", "1"}, {"B", std::string(40, 'b')}}));
  EXPECT_EQ(copy.GetParameterValue("a"), "changed");

  ParameterList moved = std::move(list);
  EXPECT_EQ(Contents(moved), (Columns{{"A", "1"}, {"B", std::string(40, 'b')}}));
  EXPECT_EQ(Contents(list), (Columns{{"", ""}}));  // NOLINT(bugprone-use-after-move)
  list.SetParameterValue("C", Variant("3"));
  EXPECT_EQ(list.GetParameterValue("c"), "3");

  copy = std::move(moved);
  EXPECT_EQ(copy.GetParameterValue("A"), "1");
  EXPECT_EQ(Contents(moved), (Columns{{"", ""}}));  // NOLINT(bugprone-use-after-move)
  const ParameterList& same = copy;
  copy = same;
  EXPECT_EQ(copy.Columns(), 2);
}

}  // namespace
}  // namespace zorvanetic
