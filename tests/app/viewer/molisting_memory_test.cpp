// What a scan of many files holds once it is done: the texts each row and the listing CSV show,
// and the listing the watch compares, not each file's model. Every allocation of this program is
// counted (operator new is replaced here), so the test sees all the scan keeps, whoever made it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "molisting.h"
#include "scratchfolder.h"
#include "viewerfiles.h"

namespace {
std::atomic<int64_t> g_live_bytes{0};
}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_live_bytes += static_cast<int64_t>(malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live_bytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;

TEST(ViewerListingMemory, AScanHoldsWhatItsRowsShowNotEachFilesModel) {
  vant::testing::ScratchFolder dir;
  // Every shown field at its full width, in a folder of a long name: the most a row shows.
  const fs::path folder = dir.path() / std::string(100, 'f');
  fs::create_directory(folder);
  const vb::Bytes bytes = viewertest::CmBytes({.title = std::string(128, 'T'),
                                               .length = "30.000",
                                               .client = std::string(64, 'C'),
                                               .itemNumber = std::string(16, 'I'),
                                               .commonCode = std::string(24, 'K'),
                                               .limitation = std::string(10, 'L'),
                                               .comment = "c",
                                               .attachment = true});
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i)
    viewertest::WriteBytes(folder / ("CM" + std::to_string(1000 + i) + ".wav"), bytes);

  const int64_t before = g_live_bytes;
  const viewer::ScanResult r = viewer::ScanModels(folder);
  const int64_t per_file = (g_live_bytes - before) / kFiles;
  ASSERT_EQ(r.listing.size(), size_t{kFiles});
  // The row's texts, its path and the listing's entry come to some 1.2 KB here; a file's model
  // held some 22 KB.
  EXPECT_LT(per_file, 2048) << per_file << " bytes held per file";
}

}  // namespace
