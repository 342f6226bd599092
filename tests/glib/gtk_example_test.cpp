// Verify that the GTK example, under Xvfb, makes a call against zorvanetic-serve when its Call
// button is clicked and shows the answer in its window; a screenshot of the window is saved.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/serve_process.h"
#include "support/process.h"

namespace zorvanetic::testing {
namespace {

// Clicks a button in a real GTK window from outside, then judges the result by a line of text and
// by the window's pixels. HaveProgram lets the test skip where the X tools are absent. The test
// then starts a display, a server and the example in that order, because the example needs the
// display's name and the server's port. The example's output gives the button's place first and
// the answer after the click. Finally xwd's dump goes through DecodeWindowDump into a Picture,
// whose colours are counted before WritePng saves it.
bool HaveProgram(const std::string& name) {
  return RunProcess("/bin/sh", {"-c", "command -v " + name}).exit_code == 0;
}

// Reads four bytes, most significant first: 00 00 01 02 gives 258. The bytes are taken as unsigned
// so that one above 0x7f is not sign-extended. There is no bounds check, so the caller must know
// that at + 4 bytes exist.
uint32_t Big32(const std::string& data, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // three bytes a pixel, row after row
};

// An X window dump (xwd: a big-endian header, the colours, then the pixels in the
// image's own byte order) of a true-colour window, 24 or 32 bits a pixel.
bool DecodeWindowDump(const std::string& dump, Picture* picture, std::string* why) {
  // Covers every header read below, the last of which ends at byte 80. The comma operator stores
  // the reason and then returns false.
  if (dump.size() < 100) return *why = "dump too short", false;
  const uint32_t header_size = Big32(dump, 0);
  const uint32_t width = Big32(dump, 16), height = Big32(dump, 20);
  const uint32_t byte_order = Big32(dump, 28);
  const uint32_t bits_per_pixel = Big32(dump, 44), bytes_per_line = Big32(dump, 48);
  const uint32_t masks[3] = {Big32(dump, 56), Big32(dump, 60), Big32(dump, 64)};
  const uint32_t colours = Big32(dump, 76);
  if (bits_per_pixel != 32 && bits_per_pixel != 24) return *why = "not true colour", false;
  // The pixels follow the header and a colour table of 12 bytes an entry: a header of 107 bytes
  // and 256 colours put them at 3179.
  const size_t pixels_at = size_t{header_size} + size_t{colours} * 12;
  if (dump.size() < pixels_at + size_t{bytes_per_line} * height) return *why = "dump cut", false;
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->rgb.resize(size_t{width} * height * 3);
  const size_t step = bits_per_pixel / 8;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(dump.data() + pixels_at +
                                                             y * bytes_per_line + x * step);
      uint32_t value = 0;
      for (size_t i = 0; i < step; ++i) {
        // Order 0 means least significant byte first. The bytes 10 20 30 00 (hex) become
        // 0x00302010 in that order and 0x10203000 in the other.
        const size_t shift = byte_order == 0 ? 8 * i : 8 * (step - 1 - i);
        value |= uint32_t{p[i]} << shift;
      }
      for (int c = 0; c < 3; ++c) {
        uint32_t mask = masks[c];
        int shift = 0;
        // Counts the mask's trailing zeros to bring the channel down to bit 0: mask 0xff0000 gives
        // shift 16, so 0x00302010 yields 0x30. The test for zero ends the loop for an empty mask.
        // A channel wider than eight bits would lose its upper ones in the cast below.
        while (mask != 0 && (mask & 1) == 0) {
          mask >>= 1;
          ++shift;
        }
        picture->rgb[(size_t{y} * width + x) * 3 + c] =
            static_cast<unsigned char>((value & masks[c]) >> shift);
      }
    }
  }
  return true;
}

bool WritePng(const Picture& picture, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so a failure in a later png call lands in this
  // branch, which frees the structures and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.rgb.data() + size_t(y) * picture.width * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered bytes, so a full disk may show up only here and still counts as
  // failure.
  return std::fclose(file) == 0;
}

TEST(GtkExampleTest, ClickingCallShowsTheAnswerInTheWindow) {
  for (const char* program : {"Xvfb", "xdotool", "xwd"}) {
    if (!HaveProgram(program))
      GTEST_SKIP() << program << " not installed (Debian xvfb, xdotool, x11-apps)";
  }
  // A display of its own, numbered by the server itself.
  BackgroundProcess xvfb("/usr/bin/Xvfb",
                         {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
  // Xvfb prints the number of the display it chose, so reading it also waits for the server. A
  // line of 99 makes DISPLAY ":99", which must be set before any X program starts.
  std::string display;
  ASSERT_TRUE(xvfb.ReadLine(&display)) << "Xvfb did not start";
  ::setenv("DISPLAY", (":" + display).c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("GTK_A11Y", "none", 1);

  // This message is the tail of the answer expected after the click, so the two texts change
  // together.
  ServeProcess serve({"--message", "12.50 EUR", "--delay-ms", "300"});
  BackgroundProcess example(ZV_GTK_EXAMPLE, {"--server", "127.0.0.1:" + serve.port_text()});
  std::string line;
  ASSERT_TRUE(example.ReadLine(&line, 20000ms)) << example.Stderr();
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "ready %d %d %d %d", &x, &y, &width, &height), 4) << line;

  // With --sync the search waits for a matching window to appear; the first id printed is used
  // from here on.
  const ProcessResult found =
      RunProcess("/usr/bin/xdotool", {"search", "--sync", "--name", "^Price lookup$"});
  ASSERT_EQ(found.exit_code, 0) << found.err;
  std::istringstream ids(found.out);
  std::string window;
  ids >> window;
  ASSERT_FALSE(window.empty());
  // The position is relative to the window and aims at the button's middle: x 20 and width 100
  // give 70.
  const ProcessResult clicked = RunProcess(
      "/usr/bin/xdotool", {"mousemove", "--window", window, std::to_string(x + width / 2),
                           std::to_string(y + height / 2), "click", "1"});
  ASSERT_EQ(clicked.exit_code, 0) << clicked.err;
  ASSERT_TRUE(example.ReadLine(&line, 20000ms));
  EXPECT_EQ(line, "answer: Price of A-100: 12.50 EUR");

  usleep(300 * 1000);  // the label's redraw
  const ProcessResult dump = RunProcess("/usr/bin/xwd", {"-id", window, "-silent"});
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  Picture picture;
  std::string why;
  ASSERT_TRUE(DecodeWindowDump(dump.out, &picture, &why)) << why;
  EXPECT_GE(picture.width, 300);
  EXPECT_GE(picture.height, 100);
  // Each pixel is packed into one number, 255, 128, 0 as 0xff8000, so the set's size is the number
  // of distinct colours.
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
    colours.insert((uint32_t{picture.rgb[i]} << 16) | (uint32_t{picture.rgb[i + 1]} << 8) |
                   picture.rgb[i + 2]);
  }
  EXPECT_GT(colours.size(), 8u);  // a drawn window, not a blank rectangle
  // The size and colour checks above do not end the test, so the picture is saved even when they
  // fail.
  const std::string path = std::string(ZV_BINARY_DIR) + "/gtk-example.png";
  EXPECT_TRUE(WritePng(picture, path)) << path;
  example.Stop(SIGTERM);
}

}  // namespace
}  // namespace zorvanetic::testing
