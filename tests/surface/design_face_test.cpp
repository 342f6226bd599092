// Verify that the controls' design-time face behaves as a form designer expects: fixed 450 by 450
// twips, nothing in the property browser, nothing saved, invisible at run time, the registered
// status flags, valid toolbox bitmaps and icons, and a face image written for a person to look at.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/process.h"
#include "surface/design/design_container.h"
#include "surface/design/design_control.h"
#include "surface/design/resources.h"
#include "surface/library_host.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::testing {
namespace {

namespace ids = surface::ids;
constexpr uint32_t kSilver = 0xC0C0C0, kBlack = 0x000000;
// Colours are written 0xRRGGBB, and their order matters: the index of an entry is the 4-bit value
// a pixel uses to select it.
constexpr uint32_t kPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                   0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                   0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Reads four bytes, lowest first, so 28 00 00 00 gives 40. The top byte is made unsigned before
// the shift because a value of 0x80 or more would otherwise reach the sign bit of int. There is no
// bounds check: the caller must know that `at + 3` is inside the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Checks a 40-byte picture header at `at` and the standard palette after it.
void ExpectPictureHeader(const std::vector<uint8_t>& b, size_t at, uint32_t width,
                         uint32_t height) {
  EXPECT_EQ(U32(b, at), 40u);
  EXPECT_EQ(U32(b, at + 4), width);
  EXPECT_EQ(U32(b, at + 8), height);
  EXPECT_EQ(U16(b, at + 12), 1);  // planes
  EXPECT_EQ(U16(b, at + 14), 4);  // bits per pixel
  // Compression 0 means plain rows, which is why the tests below can work out byte counts from
  // width and height alone.
  EXPECT_EQ(U32(b, at + 16), 0u);
  for (int i = 0; i < 16; ++i) {
    // Each palette entry takes four bytes in the order blue, green, red and one byte not checked
    // here. Entry 1 lies at `at + 44`, where 00 00 80 reads as 0x800000.
    size_t p = at + 40 + 4 * i;
    uint32_t rgb = b[p + 2] << 16 | b[p + 1] << 8 | b[p];
    EXPECT_EQ(rgb, kPalette[i]) << "palette entry " << i;
  }
}

// Writes the image as an 8-bit RGB PNG file for a person to look at.
bool WritePng(const std::string& path, const surface::FaceImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<uint32_t>(image.width);
  png.height = static_cast<uint32_t>(image.height);
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rows;
  for (uint32_t rgb : image.pixels) {
    rows.insert(rows.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                             static_cast<uint8_t>(rgb)});
  }
  // The second 0 is the row stride and tells libpng that rows are tightly packed, so the loop
  // above must add no padding. A nonzero result means success.
  return png_image_write_to_file(&png, path.c_str(), 0, rows.data(), 0, nullptr) != 0;
}

// One control under test. The name is also the suffix of the test name, the name of the PNG file
// and the key that selects the expected pixels, so a new or renamed entry affects all three.
struct ControlCase {
  const char* name;
  Guid clsid;
};
const ControlCase kControls[] = {{"RpcClientSU", ids::kRpcClientSU},
                                 {"RpcServerMU", ids::kRpcServerMU}};

// Puts a fresh control, made by the loaded library's own class factory, into a design container
// for each test and each entry of kControls.
class DesignFace : public ::testing::TestWithParam<ControlCase> {
 protected:
  void SetUp() override {
    Ref<surface::ClassFactory> factory = host_.ClassObject(GetParam().clsid);
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the container
    // without checking it again.
    ASSERT_TRUE(factory);
    ASSERT_EQ(container_.Create(factory.get()), Status::kOk);
  }
  // Must stay declared before container_: members are destroyed in reverse order, so the container
  // goes while the library host still exists.
  LibraryHost host_;
  surface::DesignContainer container_;
};

TEST_P(DesignFace, ResizeSnapsBackTo450) {
  EXPECT_EQ(container_.Width(), 450);
  EXPECT_EQ(container_.Height(), 450);
  // The pairs cover zero, one twip off in each direction, the exact size and sizes far too large.
  // Each is accepted with kOk, yet the extent stays 450.
  const std::pair<int32_t, int32_t> sizes[] = {{0, 0},     {1, 1},     {449, 451},
                                               {4500, 15}, {450, 450}, {100000, 100000}};
  for (auto [w, h] : sizes) {
    EXPECT_EQ(container_.Resize(w, h), Status::kOk);
    EXPECT_EQ(container_.Width(), 450) << w << "x" << h;
    EXPECT_EQ(container_.Height(), 450) << w << "x" << h;
  }
  // A negative extent is the one case refused with an error, and it leaves the size alone too.
  EXPECT_EQ(container_.Resize(-1, 10), Status::kInvalidArgument);
  EXPECT_EQ(container_.Width(), 450);
}

TEST_P(DesignFace, NothingBrowsedNothingSavedInvisibleAtRunTime) {
  EXPECT_TRUE(container_.BrowsableProperties().empty());
  // The property is assigned first, so the empty result of SaveProperties below is shown for a
  // control that does hold a value.
  ASSERT_EQ(CallByName(container_.control(), "ServerListeningPort", InvokeKind::kPropertyPut,
                       {Argument::ByValue(Variant(int32_t{8123}))})
                .status,
            Status::kOk);
  EXPECT_TRUE(container_.SaveProperties().empty());

  EXPECT_TRUE(container_.Visible());  // design time
  container_.SetRunTime(true);
  EXPECT_FALSE(container_.Visible());
  container_.SetRunTime(false);
  EXPECT_TRUE(container_.Visible());

  Ref<surface::DesignControl> design(surface::Query<surface::DesignControl>(container_.control()));
  ASSERT_TRUE(design);
  int32_t flags = 0;
  EXPECT_EQ(design->StatusFlags(&flags), Status::kOk);
  // The value is compared as a whole, so a single flag added or dropped fails the test.
  EXPECT_EQ(flags, 132497);
  // Loading a bag changes nothing either.
  EXPECT_EQ(design->Load({{"ServerListeningPort", "1"}}), Status::kOk);
  // Load reported success with "1" for this property, but the 8123 put earlier must still be
  // there.
  EXPECT_EQ(CallByName(container_.control(), "ServerListeningPort", InvokeKind::kPropertyGet).value,
            Variant(int32_t{8123}));
}

TEST_P(DesignFace, FaceShowsIconAndLabel) {
  surface::FaceImage face = container_.Face();
  ASSERT_EQ(face.width, 30);  // 450 twips at 15 twips a pixel
  ASSERT_EQ(face.height, 30);
  bool client = std::strcmp(GetParam().name, "RpcClientSU") == 0;
  // Label1: "c" in the top-left corner, "s" in the lower-right quarter.
  struct Pixel {
    int x, y;
    uint32_t rgb;
  };
  // Silver points matter as much as black ones: 3,4 is the hollow inside the "c", and a filled
  // blob would fail there. The coloured point samples the icon, and 0,0 the bare background.
  const std::vector<Pixel> client_pixels = {{3, 2, kBlack},     {4, 2, kBlack}, {2, 3, kBlack},
                                            {2, 5, kBlack},     {3, 6, kBlack}, {3, 4, kSilver},
                                            {15, 15, 0x0000FF}, {0, 0, kSilver}};
  // Here 24,22 is the gap inside the "s", and 29,29 is the last pixel of the 30 by 30 face.
  const std::vector<Pixel> server_pixels = {{23, 21, kBlack},  {25, 21, kBlack}, {23, 22, kBlack},
                                            {24, 22, kSilver}, {25, 24, kBlack}, {24, 25, kBlack},
                                            {9, 10, 0x00FF00}, {29, 29, kSilver}};
  for (const Pixel& p : client ? client_pixels : server_pixels) {
    EXPECT_EQ(face.At(p.x, p.y), p.rgb) << p.x << "," << p.y;
  }

  std::string dir = std::string(ZV_BINARY_DIR) + "/surface_faces";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/" + GetParam().name + ".png";
  ASSERT_TRUE(WritePng(path, face.Scaled(8)));
  // The script decodes the PNG without libpng. It checks the signature, then steps 12 + n bytes
  // per chunk (length, type, n data bytes, checksum) and verifies each checksum. The unpacked data
  // must hold one filter byte and three colour bytes per pixel in each row: 240 * (1 + 720) =
  // 173040. A failed assert gives a nonzero exit code.
  ProcessResult check = RunProcess(
      "/usr/bin/python3", {"-c",
                           "import sys,zlib,struct\n"
                           "d=open(sys.argv[1],'rb').read()\n"
                           "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
                           "p=8;idat=b''\n"
                           "while p<len(d):\n"
                           " n,=struct.unpack('>I',d[p:p+4]);t=d[p+4:p+8];c=d[p+8:p+8+n]\n"
                           " assert struct.unpack('>I',d[p+8+n:p+12+n])[0]==zlib.crc32(t+c)\n"
                           " if t==b'IHDR': w,h=struct.unpack('>II',c[:8])\n"
                           " if t==b'IDAT': idat+=c\n"
                           " p+=12+n\n"
                           "raw=zlib.decompress(idat)\n"
                           "assert len(raw)==h*(1+3*w)\n"
                           "print(w,h)\n",
                           path});
  // Both conditions are needed: if python3 exists, a run that failed with -1 still reaches the
  // checks below. The pixel checks and the writing of the file have already been done by now.
  if (check.exit_code == -1 && !std::filesystem::exists("/usr/bin/python3")) {
    GTEST_SKIP() << "no python3 to decode the PNG independently";
  }
  EXPECT_EQ(check.exit_code, 0) << check.err;
  // 30 pixels scaled by 8 give 240 each way.
  EXPECT_EQ(check.out, "240 240\n");
}

INSTANTIATE_TEST_SUITE_P(Controls, DesignFace, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Resources, ToolboxBitmapsAreSixteenByFifteenFourBit) {
  std::vector<uint8_t> server = surface::ToolboxBitmap(30000);
  std::vector<uint8_t> client = surface::ToolboxBitmap(30001);
  // 54 is the 14-byte file header plus the 40-byte picture header.
  ASSERT_GE(server.size(), 54u);
  EXPECT_EQ(server, client);  // the same picture for both
  EXPECT_EQ(server[0], 'B');
  EXPECT_EQ(server[1], 'M');
  EXPECT_EQ(U32(server, 2), server.size());
  // The pixels start after both headers and 16 palette entries of 4 bytes, at byte 118.
  EXPECT_EQ(U32(server, 10), 14u + 40u + 64u);
  ExpectPictureHeader(server, 14, 16, 15);
  EXPECT_EQ(server.size(), 14u + 40u + 64u + 8u * 15u);  // 8 bytes a row, 15 rows
  // An id without a bitmap gives an empty vector.
  EXPECT_TRUE(surface::ToolboxBitmap(30002).empty());
}

TEST(Resources, EachControlHasAnIconWithTwoSizes) {
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> icon = surface::ControlIcon(c.clsid);
    // A 6-byte directory header and two 16-byte entries come before the pictures.
    ASSERT_GE(icon.size(), 6u + 32u);
    EXPECT_EQ(U16(icon, 0), 0);
    EXPECT_EQ(U16(icon, 2), 1);
    ASSERT_EQ(U16(icon, 4), 2);
    for (int i = 0; i < 2; ++i) {
      size_t entry = 6 + 16 * i;
      // The order is fixed: the 32-pixel picture comes first, its entry at byte 6, then the
      // 16-pixel one at byte 22.
      uint32_t size = i == 0 ? 32 : 16;
      EXPECT_EQ(icon[entry], size);
      EXPECT_EQ(icon[entry + 1], size);
      EXPECT_EQ(icon[entry + 2], 16);  // colours
      EXPECT_EQ(U16(icon, entry + 6), 4);
      uint32_t bytes = U32(icon, entry + 8), offset = U32(icon, entry + 12);
      // Fatal, because the header check below indexes the vector at this offset.
      ASSERT_LE(offset + bytes, icon.size());
      // An icon's header gives twice the height, since the colour rows and the mask rows are
      // stacked in one picture.
      ExpectPictureHeader(icon, offset, size, size * 2);
      // Colour rows take half a byte per pixel, 16 or 8 bytes. Mask rows take one bit per pixel
      // padded to 4 bytes, so 32 and 16 pixels both need 4. The totals are 104 + 20 * 32 = 744 and
      // 104 + 12 * 16 = 296 bytes.
      uint32_t xor_row = size / 2, and_row = 4;
      EXPECT_EQ(bytes, 40 + 64 + (xor_row + and_row) * size);
    }
  }
  EXPECT_NE(surface::ControlIcon(ids::kRpcClientSU), surface::ControlIcon(ids::kRpcServerMU));
  // The data class can be created but is no control, so it has no icon.
  EXPECT_TRUE(surface::ControlIcon(ids::kRPCDataClass).empty());
}

}  // namespace
}  // namespace zorvanetic::testing
