#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvanetic {

// Tells when received text holds the end-of-message line: CR LF, "EOMflag:", an
// optional single blank and "Yes", in any letter case, anywhere in the text. Fed
// each received piece in order; looks at every character once, whatever the sizes
// of the pieces, and gives exactly the answer of searching the whole text so far.
class EndOfMessageDetector {
 public:
  // Feeds the next piece and returns Complete().
  bool Feed(std::string_view piece);
  bool Complete() const { return complete_; }
  void Reset();

 private:
  // Feeds the characters of `text` that start before `limit`; returns where it
  // stopped: at `limit`, at an incomplete UTF-8 sequence at the end of `text`, or
  // just after the character that completed the message.
  size_t Scan(std::string_view text, size_t limit);
  void Step(char32_t upper);

  // Keeps `bytes`, the start of a character the next piece completes.
  void Keep(std::string_view bytes);

  int state_ = 0;  // characters of the end-of-message line matched so far
  bool complete_ = false;
  // An incomplete UTF-8 sequence at the end of the last piece (at most three bytes), kept
  // in place: an idle connection's detector allocates nothing.
  uint8_t pending_size_ = 0;
  char pending_[3] = {};
};

}  // namespace zorvanetic
