#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zorvanetic/platform/socket/socket.h"

namespace zorvanetic::platform {

// Turns the library's UTF-8 text into wire bytes and wire bytes back into text.
// Decoding is incremental: under UTF-8 a character split between two reads is
// held back until its last byte comes; bytes that are not valid UTF-8 are read as
// the Windows-1252 characters of those bytes.
class WireCodec {
 public:
  WireEncoding encoding() const { return encoding_; }
  // Switching to the other encoding flushes a held-back partial character as Windows-1252
  // characters into `out`; setting the current one changes nothing.
  void SetEncoding(WireEncoding encoding, std::string& out);

  std::string Encode(std::string_view text) const;
  // Appends the text of `bytes` to `out`.
  void Decode(std::string_view bytes, std::string& out);
  // End of stream: a partial character still held back is appended as Windows-1252.
  void Flush(std::string& out);
  size_t HeldBytes() const { return held_size_; }

 private:
  std::string_view Held() const { return {held_, held_size_}; }
  void Hold(std::string_view bytes, std::string& out);

  WireEncoding encoding_ = WireEncoding::kUtf8;
  // The first bytes of a UTF-8 character split across reads (at most three), kept in
  // place: a connection pays nothing more for them.
  uint8_t held_size_ = 0;
  char held_[3] = {};
};

// The character of a Windows-1252 byte (bytes without one map to the C1 control of that value).
char32_t Windows1252ToUnicode(unsigned char byte);
// The Windows-1252 byte of a character, or '?' when the code page has none.
char UnicodeToWindows1252(char32_t code_point);

}  // namespace zorvanetic::platform
