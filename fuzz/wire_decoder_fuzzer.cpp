// The wire decoder: bytes read in any pieces give the text of reading them whole; the text is
// always valid UTF-8; valid UTF-8 comes through unchanged; and under Windows-1252 encoding the
// text gives back the very bytes.
#include <string>

#include "fuzz_support.h"
#include "platform/socket/wire_codec.h"
#include "zorvanetic/automation/text.h"

namespace zorvanetic::fuzz {
namespace {

bool IsUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    size_t length = 1;
    if (text::DecodeAt(text, pos, &length) >= 0x80 && length == 1) return false;
    pos += length;
  }
  return true;
}

std::string DecodeWhole(platform::WireEncoding encoding, std::string_view bytes) {
  platform::WireCodec codec;
  std::string text;
  codec.SetEncoding(encoding, text);
  codec.Decode(bytes, text);
  codec.Flush(text);
  return text;
}

void CheckEncoding(platform::WireEncoding encoding, std::string_view bytes) {
  const std::string whole = DecodeWhole(encoding, bytes);
  platform::WireCodec codec;
  std::string pieces;
  codec.SetEncoding(encoding, pieces);
  for (std::string_view piece : Pieces(bytes)) {
    codec.Decode(piece, pieces);
    Check(codec.HeldBytes() < 4, "at most one partial character held back");
  }
  codec.Flush(pieces);
  Check(pieces == whole, "pieces decode as the whole");
  Check(IsUtf8(whole), "decoded text is valid UTF-8");
  if (encoding == platform::WireEncoding::kUtf8 && IsUtf8(bytes)) {
    Check(whole == bytes, "valid UTF-8 passes unchanged");
  }
  if (encoding == platform::WireEncoding::kWindows1252) {
    Check(codec.Encode(whole) == bytes, "Windows-1252 text encodes back to its bytes");
  }
}

}  // namespace
}  // namespace zorvanetic::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zorvanetic::fuzz::CheckEncoding(zorvanetic::platform::WireEncoding::kUtf8, bytes);
  zorvanetic::fuzz::CheckEncoding(zorvanetic::platform::WireEncoding::kWindows1252, bytes);
  return 0;
}
