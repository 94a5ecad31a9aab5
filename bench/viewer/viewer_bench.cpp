// The viewer's two folder passes over a disc of 256 commercials: the quick listing that the watch
// takes every 5 seconds (beside a bare directory walk with stat, its floor) and the full scan that
// reads every file's chunks (beside reading each file's first 4 KiB, a floor for touching them).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmfiles.h"
#include "molisting.h"

namespace {

namespace fs = std::filesystem;

// 256 files of 30 seconds of 48 kHz stereo (sparse data) with `cmcd`, cue points and labels.
const fs::path& Disc() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vant-viewer-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    const uint32_t data_size = 48000 * 4 * 30;
    const std::string header = viewerbench::CommercialHeader(data_size);
    for (int i = 0; i < 256; ++i)
      viewerbench::WriteCommercial(d / ("CM" + std::to_string(1000 + i) + ".wav"), header,
                                   data_size);
    std::atexit([] { fs::remove_all(Disc()); });
    return d;
  }();
  return dir;
}

void BM_WatchListing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(viewer::ListWaveFiles(Disc()));
}
BENCHMARK(BM_WatchListing);

void BM_Reference_DirectoryWalkWithStat(benchmark::State& state) {
  for (auto _ : state) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(Disc())) {
      struct stat st;
      n += ::stat(e.path().c_str(), &st) == 0;
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_Reference_DirectoryWalkWithStat);

void BM_FullScan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(viewer::ScanModels(Disc()));
}
BENCHMARK(BM_FullScan);

void BM_Reference_ReadFirst4KiBOfEachFile(benchmark::State& state) {
  std::vector<char> buf(4096);
  for (auto _ : state) {
    for (const auto& e : fs::directory_iterator(Disc())) {
      int fd = ::open(e.path().c_str(), O_RDONLY);
      benchmark::DoNotOptimize(::read(fd, buf.data(), buf.size()));
      ::close(fd);
    }
  }
}
BENCHMARK(BM_Reference_ReadFirst4KiBOfEachFile);

}  // namespace

BENCHMARK_MAIN();
