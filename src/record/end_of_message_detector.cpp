#include "record/end_of_message_detector.h"

#include <algorithm>
#include <cstring>

#include "zorvanetic/automation/text.h"

namespace zorvanetic {

namespace {

// Matcher states: 0 nothing, 1 CR, 2 CR LF, 3..9 "EOMFLAG" letter by letter,
// 10 the colon, 11 the optional blank, 12 "Y", 13 "YE"; "S" completes.
constexpr std::string_view kLetters = "EOMFLAG";
constexpr int kAfterCr = 1;
constexpr int kAfterColon = 10;
constexpr int kAfterBlank = 11;
constexpr char32_t kNoCharacter = 0xFFFFFFFF;  // an invalid byte: matches nothing

// Bytes a UTF-8 sequence needs after this lead byte; 0 for ASCII or a byte that
// cannot start a sequence.
size_t TrailBytes(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// True when the sequence at `pos` runs to the end of `text` and could still be
// completed by bytes to come.
bool IncompleteAtEnd(std::string_view text, size_t pos) {
  const size_t trail = TrailBytes(static_cast<unsigned char>(text[pos]));
  if (trail == 0 || pos + trail < text.size()) return false;
  for (size_t i = pos + 1; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

void EndOfMessageDetector::Reset() {
  state_ = 0;
  complete_ = false;
  pending_size_ = 0;
}

void EndOfMessageDetector::Step(char32_t c) {
  const int state = state_;
  state_ = c == '\r' ? kAfterCr : 0;
  if (state == kAfterCr && c == '\n') {
    state_ = 2;
  } else if (state >= 2 && state < 9 && c == static_cast<char32_t>(kLetters[state - 2])) {
    state_ = state + 1;
  } else if (state == 9 && c == ':') {
    state_ = kAfterColon;
  } else if (state == kAfterColon && c == ' ') {
    state_ = kAfterBlank;
  } else if ((state == kAfterColon || state == kAfterBlank) && c == 'Y') {
    state_ = 12;
  } else if (state == 12 && c == 'E') {
    state_ = 13;
  } else if (state == 13 && c == 'S') {
    complete_ = true;
  }
}

size_t EndOfMessageDetector::Scan(std::string_view text, size_t limit) {
  size_t pos = 0;
  while (pos < limit && !complete_) {
    if (state_ == 0) {
      // Nothing but a CR can start the line: skip straight to the next one. Every
      // ASCII byte is a character of its own, so this never splits a character.
      const void* cr = std::memchr(text.data() + pos, '\r', limit - pos);
      if (cr == nullptr) return limit;
      pos = static_cast<const char*>(cr) - text.data();
    }
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      Step(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
      ++pos;
      continue;
    }
    if (IncompleteAtEnd(text, pos)) return pos;
    size_t length = 1;
    const char32_t c = text::DecodeAt(text, pos, &length);
    Step(length == 1 ? kNoCharacter : text::SimpleUpper(c));
    pos += length;
  }
  return pos;
}

// An incomplete sequence is shorter than the longest, four bytes. Should more come, its
// first bytes could be part of no end line anyway: the last three are what may still be.
void EndOfMessageDetector::Keep(std::string_view bytes) {
  const size_t kept = std::min(bytes.size(), sizeof pending_);
  std::memcpy(pending_, bytes.data() + bytes.size() - kept, kept);
  pending_size_ = static_cast<uint8_t>(kept);
}

bool EndOfMessageDetector::Feed(std::string_view piece) {
  if (complete_ || piece.empty()) return complete_;
  size_t from = 0;
  if (pending_size_ != 0) {
    // Finish the characters that began in the last piece, with at most the three
    // bytes of this piece that could belong to them.
    const size_t carried = pending_size_;
    char joined_bytes[sizeof pending_ + 3];
    const std::string_view more = piece.substr(0, 3);
    std::memcpy(joined_bytes, pending_, carried);
    std::memcpy(joined_bytes + carried, more.data(), more.size());
    const std::string_view joined(joined_bytes, carried + more.size());
    const size_t stop = Scan(joined, carried);
    pending_size_ = 0;
    if (complete_) return true;
    if (stop < carried) {
      // Still incomplete: the whole (short) piece joins the pending bytes.
      Keep(joined.substr(stop));
      return false;
    }
    from = stop - carried;
  }
  const std::string_view rest = piece.substr(from);
  const size_t stop = Scan(rest, rest.size());
  if (!complete_ && stop < rest.size()) Keep(rest.substr(stop));
  return complete_;
}

}  // namespace zorvanetic
