#pragma once

// Shared by the fuzz targets: deterministic splits of an input, captured message
// boxes, and a check that stops the run with a message when an oracle fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "zorvanetic/platform/message_box.h"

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
