// The three readers of a JPEG file (the system's reader, the graphics library's and the
// framework's bitmap the dialogs load) read the same pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "arithjpeg.h"
#include "g32_picture.h"
#include "picturefile.h"
#include "scratchfolder.h"
#include "ui_canvas.h"
#include "widget_fixture.h"

namespace {

using namespace g32;

// A reader's pixels as 0xRRGGBB, or nothing when it refuses the file.
using Reader = bool (*)(const std::vector<uint8_t>& jpeg, std::vector<uint32_t>& rgb);

bool System(const std::vector<uint8_t>& jpeg, std::vector<uint32_t>& rgb) {
  vant::picture::Picture p;
  std::string message;
  if (!vant::picture::ReadJpegFile(jpeg, p, message)) return false;
  for (const uint32_t v : p.pixels) rgb.push_back(v & 0xFFFFFF);
  return true;
}

bool GraphicsLibrary(const std::vector<uint8_t>& jpeg, std::vector<uint32_t>& rgb) {
  vant::testing::ScratchFolder dir;
  const std::string path = (dir.path() / "picture.jpg").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  try {
    for (const TColor32 v : LoadPictureFile(path).Pixels) rgb.push_back(v & 0xFFFFFF);
    return true;
  } catch (const EInvalidGraphic&) {
    return false;
  }
}

bool FrameworkBitmap(const std::vector<uint8_t>& jpeg, std::vector<uint32_t>& rgb) {
  vant::testing::ScratchFolder dir;
  const std::filesystem::path path = dir.path() / "picture.jpg";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  vant::TBitmap bitmap;
  if (!bitmap.LoadFromFile(path)) return false;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) rgb.push_back(bitmap.ScanLine(y)[x] & 0xFFFFFF);
  }
  return true;
}

// Writers that stop short of the end-of-image marker leave pictures whose every scan is whole:
// each reader reads them with the pixels of the file that has the marker, whatever the coding.
TEST_F(G32Widgets, AJpegWithoutItsEndMarkerIsReadWhole) {
  std::vector<uint8_t> rgb;
  uint32_t seed = 5;
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 61; ++x) {
      const int n = int((seed = seed * 1103515245u + 12345u) >> 28);
      rgb.insert(rgb.end(), {uint8_t(4 * x + n), uint8_t(5 * y + n), uint8_t(2 * (x + y))});
    }
  }
  struct Coding {
    const char* name;
    bool arithmetic, progressive;
    int restartInterval;
  } codings[] = {{"Huffman, sequential", false, false, 0},
                 {"Huffman, sequential, restart markers", false, false, 3},
                 {"Huffman, progressive", false, true, 0},
                 {"arithmetic, sequential", true, false, 0},
                 {"arithmetic, progressive", true, true, 0}};
  struct {
    const char* name;
    Reader read;
  } readers[] = {{"system's reader", System},
                 {"graphics library", GraphicsLibrary},
                 {"framework's bitmap", FrameworkBitmap}};
  for (const Coding& c : codings) {
    const std::vector<uint8_t> whole = vant::testing::EncodeJpeg(
        61, 45, 3, rgb, c.arithmetic, c.progressive, 2, 2, 75, c.restartInterval);
    ASSERT_EQ(whole[whole.size() - 2], 0xFF);
    ASSERT_EQ(whole.back(), 0xD9);
    const std::vector<uint8_t> unended(whole.begin(), whole.end() - 2);
    for (const auto& r : readers) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << r.name);
      std::vector<uint32_t> expected, got;
      ASSERT_TRUE(r.read(whole, expected));
      ASSERT_EQ(expected.size(), 61u * 45u);
      ASSERT_TRUE(r.read(unended, got));
      EXPECT_EQ(got, expected);
    }
  }
}

}  // namespace
