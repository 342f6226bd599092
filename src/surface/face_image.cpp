/*
 * Holds a picture as a row-major array of colours and writes it as an uncompressed PNG. EncodePng
 * emits the signature and the IHDR, IDAT and IEND chunks; Chunk frames each with its length and
 * checksum, and StoredZlib wraps the pixel rows in plain deflate blocks, so no compression library
 * is needed. WritePng saves the result and tells whether that worked.
 */
#include "zorvanetic/surface/face_image.h"

#include <array>
#include <cstdio>
#include <memory>

namespace zorvanetic::surface {
namespace {

const std::array<uint32_t, 256>& CrcTable() {
  // Built on first use by running each byte value through eight steps of the reflected CRC-32
  // polynomial, so Crc32 can go byte by byte.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = CrcTable()[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    // Reducing after each byte keeps both sums below 65521, so they cannot overflow and b fits the
    // upper 16 bits.
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBig32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length is written, since the checksum covers the type and data only.
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t pos = 0;
  // The body runs at least once, so empty input still yields the final block a deflate stream must
  // have.
  do {
    // A stored block's length has 16 bits: 70000 bytes go out as 65535 and 4465.
    size_t n = std::min<size_t>(raw.size() - pos, 65535);
    bool last = pos + n == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    // The format repeats the length with its bits inverted as a check.
    out.push_back(static_cast<uint8_t>(~n));
    out.push_back(static_cast<uint8_t>(~n >> 8));
    out.insert(out.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  } while (pos < raw.size());
  // Computed over the raw bytes, not over the block headers.
  PutBig32(out, Adler32(raw));
  return out;
}

}  // namespace

void FaceImage::Resize(int32_t w, int32_t h, uint32_t fill) {
  width = w;
  height = h;
  pixels.assign(static_cast<size_t>(w) * h, fill);
}

void FaceImage::Set(int32_t x, int32_t y, uint32_t rgb) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  pixels[static_cast<size_t>(y) * width + x] = rgb;
}

FaceImage FaceImage::Scaled(int32_t factor) const {
  FaceImage out;
  out.Resize(width * factor, height * factor, 0);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) out.Set(x, y, At(x / factor, y / factor));
  }
  return out;
}

std::vector<uint8_t> EncodePng(const FaceImage& image) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBig32(header, static_cast<uint32_t>(image.width));
  PutBig32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  Chunk(out, "IHDR", header);
  std::vector<uint8_t> raw;
  // A row is one filter byte plus three bytes a pixel: 10 by 4 pixels take 4 * 31 = 124 bytes.
  raw.reserve(static_cast<size_t>(image.height) * (1 + 3 * image.width));
  for (int32_t y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter: none
    for (int32_t x = 0; x < image.width; ++x) {
      uint32_t rgb = image.At(x, y);
      raw.insert(raw.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                             static_cast<uint8_t>(rgb)});
    }
  }
  Chunk(out, "IDAT", StoredZlib(raw));
  Chunk(out, "IEND", {});
  return out;
}

bool WritePng(const std::string& path, const FaceImage& image) {
  std::vector<uint8_t> bytes = EncodePng(image);
  // Binary mode keeps newline bytes untranslated on Windows, and the pointer closes the file on
  // every return.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  // The flush is checked too, because buffered bytes may fail only when they reach the disk. A
  // failure can leave a partial file behind.
  return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
         std::fflush(file.get()) == 0;
}

}  // namespace zorvanetic::surface
