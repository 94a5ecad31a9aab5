// Picture files into the framework's bitmaps, the way the file dialogs load and preview them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "filelayer.h"
#include "scratchfolder.h"
#include "ui_canvas.h"
#include "ui_fixture.h"

namespace vant {
namespace {

// The POSIX file layer, counting the opens of each file and the bytes read from it.
class ReadCounter : public PosixFileLayer {
 public:
  ReadCounter() { SetFileLayer(this); }
  ~ReadCounter() override { SetFileLayer(nullptr); }
  int Open(const std::filesystem::path& path, int flags, int mode) override {
    const int fd = PosixFileLayer::Open(path, flags, mode);
    if (fd >= 0) paths_[fd] = path.filename().string(), ++opens[path.filename().string()];
    return fd;
  }
  int64_t ReadAt(int fd, void* buffer, size_t count, uint64_t offset) override {
    const int64_t n = PosixFileLayer::ReadAt(fd, buffer, count, offset);
    if (n > 0) bytes[paths_[fd]] += uint64_t(n);
    return n;
  }
  std::map<std::string, int> opens;
  std::map<std::string, uint64_t> bytes;

 private:
  std::map<int, std::string> paths_;
};

using PictureLoad = UiTest;

// A header declaring a picture over the pixel limit refuses the file from its first bytes: the
// rest, here gigabytes of a sparse file, is never read.
TEST_F(PictureLoad, AFileWhoseHeaderClaimsTooManyPixelsIsRefusedFromItsHeader) {
  auto le = [](std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  std::vector<uint8_t> bmp = {'B', 'M'};  // 70,000 x 70,000 at 24 bits
  le(bmp, 0, 4), le(bmp, 0, 4), le(bmp, 54, 4);
  le(bmp, 40, 4), le(bmp, 70000, 4), le(bmp, 70000, 4), le(bmp, 1, 2), le(bmp, 24, 2);
  for (int i = 0; i < 6; ++i) le(bmp, 0, 4);
  // 65,535 x 65,535 baseline, three components, after a comment.
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h',  'i',  0xFF,
                                     0xC0, 0x00, 0x11, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x03,
                                     0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
  testing::ScratchFolder dir;
  const struct {
    const char* name;
    const std::vector<uint8_t>& header;
  } cases[] = {{"huge.bmp", bmp}, {"huge.jpg", jpeg}};
  constexpr off_t kFileBytes = off_t(3) << 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir.path() / c.name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, c.header.data(), c.header.size()), ssize_t(c.header.size()));
    ASSERT_EQ(::ftruncate(fd, kFileBytes), 0);
    ::close(fd);
    ReadCounter counter;
    TBitmap bitmap;
    EXPECT_FALSE(bitmap.LoadFromFile(path));
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(counter.opens[c.name], 1);
    EXPECT_GT(counter.bytes[c.name], 0u);
    EXPECT_LE(counter.bytes[c.name], uint64_t(64) << 10);
  }
}

}  // namespace
}  // namespace vant
