#include "platform/socket/wire_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zorvanetic/automation/text.h"

namespace zorvanetic::platform {

namespace {

// Characters of the bytes 0x80 to 0x9F; the five bytes the code page leaves
// undefined read as the C1 controls of the same value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Length of the UTF-8 sequence that `lead` begins, or 0 when it begins none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may stand at position `index` (1..3) after `lead`: rules out
// overlong forms, surrogates and code points above U+10FFFF.
bool ValidContinuation(unsigned char lead, size_t index, unsigned char byte) {
  if (byte < 0x80 || byte > 0xBF) return false;
  if (index != 1) return true;
  if (lead == 0xE0) return byte >= 0xA0;
  if (lead == 0xED) return byte <= 0x9F;
  if (lead == 0xF0) return byte >= 0x90;
  if (lead == 0xF4) return byte <= 0x8F;
  return true;
}

enum class Scan { kComplete, kIncomplete, kInvalid };

// Checks the sequence at `pos`; on kComplete stores its length.
Scan ScanSequence(std::string_view bytes, size_t pos, size_t* length) {
  auto lead = static_cast<unsigned char>(bytes[pos]);
  size_t need = SequenceLength(lead);
  if (need == 0) return Scan::kInvalid;
  for (size_t i = 1; i < need; ++i) {
    if (pos + i >= bytes.size()) return Scan::kIncomplete;
    if (!ValidContinuation(lead, i, static_cast<unsigned char>(bytes[pos + i]))) {
      return Scan::kInvalid;
    }
  }
  *length = need;
  return Scan::kComplete;
}

void AppendWindows1252(std::string_view bytes, std::string& out) {
  for (char c : bytes) text::AppendUtf8(out, Windows1252ToUnicode(static_cast<unsigned char>(c)));
}

}  // namespace

char32_t Windows1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

char UnicodeToWindows1252(char32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<char>(code_point);
  }
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == code_point) return static_cast<char>(0x80 + i);
  }
  return '?';
}

void WireCodec::SetEncoding(WireEncoding encoding, std::string& out) {
  if (encoding == encoding_) return;  // a split character goes on waiting for its end
  Flush(out);
  encoding_ = encoding;
}

std::string WireCodec::Encode(std::string_view text) const {
  if (encoding_ == WireEncoding::kUtf8) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t length = 1;
    if (ScanSequence(text, pos, &length) != Scan::kComplete) {
      bytes.push_back('?');  // not a character at all
      pos += 1;
      continue;
    }
    size_t ignored;
    bytes.push_back(UnicodeToWindows1252(text::DecodeAt(text, pos, &ignored)));
    pos += length;
  }
  return bytes;
}

void WireCodec::Decode(std::string_view bytes, std::string& out) {
  if (encoding_ == WireEncoding::kWindows1252) {
    AppendWindows1252(bytes, out);
    return;
  }
  std::string joined;
  if (held_size_ != 0) {
    joined.reserve(held_size_ + bytes.size());
    joined.append(Held()).append(bytes);
    held_size_ = 0;
    bytes = joined;
  }
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t start = pos;
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
    out.append(bytes.substr(start, pos - start));
    if (pos == bytes.size()) break;
    size_t length = 0;
    switch (ScanSequence(bytes, pos, &length)) {
      case Scan::kComplete:
        out.append(bytes.substr(pos, length));
        pos += length;
        break;
      case Scan::kIncomplete:
        Hold(bytes.substr(pos), out);
        return;
      case Scan::kInvalid:
        AppendWindows1252(bytes.substr(pos, 1), out);
        pos += 1;
        break;
    }
  }
}

void WireCodec::Flush(std::string& out) {
  AppendWindows1252(Held(), out);
  held_size_ = 0;
}

// An incomplete sequence is shorter than the longest one, four bytes; should it be longer,
// what does not fit is read as Windows-1252 bytes rather than lost.
void WireCodec::Hold(std::string_view bytes, std::string& out) {
  const size_t kept = std::min(bytes.size(), sizeof held_);
  AppendWindows1252(bytes.substr(0, bytes.size() - kept), out);
  std::memcpy(held_, bytes.data() + bytes.size() - kept, kept);
  held_size_ = static_cast<uint8_t>(kept);
}

}  // namespace zorvanetic::platform
