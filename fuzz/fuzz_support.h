#pragma once

// Shared by the fuzz targets: deterministic splits of an input, captured message
// boxes, and a check that stops the run with a message when an oracle fails.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorvanetic/automation/text.h"
#include "zorvanetic/platform/message_box.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic::fuzz {

// Ends the run (libFuzzer then saves the input) when an oracle does not hold.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "oracle failed: %s\n", what);
  std::abort();
}

// The input cut into 1 to `max_pieces` pieces at points drawn from the input itself,
// so that one input always splits the same way.
inline std::vector<std::string_view> Pieces(std::string_view text, size_t max_pieces = 16) {
  std::minstd_rand random(static_cast<uint32_t>(std::hash<std::string_view>{}(text)));
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t length = text.size() - start;
    if (pieces.size() + 1 < max_pieces && random() % 3 != 0) {
      length = 1 + random() % length;
    }
    pieces.push_back(text.substr(start, length));
    start += length;
  }
  return pieces;
}

// A random source drawn from the input itself (apart from Pieces'), so that one input
// always reads the same way.
inline std::minstd_rand InputRandom(std::string_view text, uint32_t salt) {
  return std::minstd_rand(static_cast<uint32_t>(std::hash<std::string_view>{}(text)) ^ salt);
}

using Columns = std::vector<std::pair<std::string, std::string>>;

// What a lookup of `name` gives in `columns`: the first whose name matches after
// upper-casing and stripping blanks, or "".
inline std::string FirstMatch(const Columns& columns, std::string_view name) {
  const std::string key(text::StripBlanks(text::UpperCase(name)));
  for (const auto& [n, v] : columns) {
    if (text::StripBlanks(text::UpperCase(n)) == key) return v;
  }
  return std::string();
}

// Reads `list` back as the host may, in an order drawn from `random`: each column
// by position or by name, then the whole table; every read must give `expected`.
inline void ReadInRandomOrder(const ParameterList& list, const Columns& expected,
                              std::minstd_rand& random, const char* what) {
  Check(list.Columns() == static_cast<int32_t>(expected.size()), what);
  std::vector<int32_t> order;
  for (int32_t c = 1; c <= list.Columns(); ++c) order.push_back(c);
  std::shuffle(order.begin(), order.end(), random);
  for (int32_t c : order) {
    const auto& [name, value] = expected[static_cast<size_t>(c - 1)];
    Check(list.Name(c) == name, what);
    if (random() % 2 == 0) {
      Check(list.Value(c) == value, what);
    } else {
      Check(list.GetParameterValue(name) == FirstMatch(expected, name), what);
    }
  }
  TextArray table;
  list.GetParametersList(table);
  Columns got;
  for (int32_t c = 1; c <= table.UpperBound(2); ++c)
    got.emplace_back(table.At(1, c), table.At(2, c));
  Check(got == expected, what);
}

inline Columns ColumnsOf(const ParameterList& list) {
  Columns out;
  for (int32_t c = 1; c <= list.Columns(); ++c) out.emplace_back(list.Name(c), list.Value(c));
  return out;
}

// Message boxes shown while the target runs, in order (installed once per process).
struct Box {
  std::string text;
  std::string title;
};

inline std::vector<Box>& CapturedBoxes() {
  static std::vector<Box> boxes;
  static const bool installed = [] {
    platform::SetMessageBoxHandler([](std::string_view text, std::string_view title) {
      boxes.push_back({std::string(text), std::string(title)});
    });
    return true;
  }();
  (void)installed;
  return boxes;
}

}  // namespace zorvanetic::fuzz
