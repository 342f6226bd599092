#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zorvanetic/export.h"

namespace zorvanetic {

// Tells when received text holds the end-of-message line: CR LF, "EOMflag:", an
// optional single blank and "Yes", in any letter case, anywhere in the text. Fed
// each received piece in order; looks at every character once, whatever the sizes
// of the pieces, and gives exactly the answer of searching the whole text so far.
class ZORVANETIC_API EndOfMessageDetector {
 public:
  // Feeds the next piece and returns Complete().
  bool Feed(std::string_view piece);
  bool Complete() const { return complete_; }
  void Reset();

 private:
  // ... implementation-defined matcher state ...
  int state_ = 0;
  bool complete_ = false;
  std::string pending_;  // an incomplete UTF-8 sequence at the end of the last piece
};

}  // namespace zorvanetic
