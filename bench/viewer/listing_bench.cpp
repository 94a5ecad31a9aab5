// The disc viewer's first listing of a large folder, the program itself started on an offscreen
// display: the time from the start of its scan to the rows showing every file (its `VANT_TRACE`
// lines "viewer: reads the folder from T us" and "viewer: lists N files at T us") and the program's
// peak memory (VmHWM) by then. Beside them, in the same run: reading the first 4 KiB of each file
// of the folder (`reference_read_ms`, the floor of touching every file once) and the same program
// listing an empty folder (`BM_Reference_EmptyFolder`, its memory without any file).
//
// Each file is a small whole commercial (its header and 192 bytes of sound), so that 100,000 of
// them fit in about 400 MB of disc. Three runs of each size; the files of a size are written once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cmfiles.h"
#include "regeditbw.h"
#include "settingsstore.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const fs::path& Root() {
  static const fs::path root = [] {
    fs::path d = fs::temp_directory_path() / ("vant-listing-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    std::atexit([] { fs::remove_all(Root()); });
    return d;
  }();
  return root;
}

// A folder of `count` commercials, written once per size.
const fs::path& Folder(int64_t count) {
  static std::map<int64_t, fs::path> made;
  auto [it, added] = made.try_emplace(count, Root() / ("disc-" + std::to_string(count)));
  if (added) {
    fs::create_directories(it->second);
    constexpr uint32_t kSound = 192;
    const std::string header = viewerbench::CommercialHeader(kSound);
    char name[32];
    for (int64_t i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, "CM%06lld.wav", static_cast<long long>(i));
      viewerbench::WriteCommercial(it->second / name, header, kSound);
    }
  }
  return it->second;
}

double ReadFirst4KiBMillis(const fs::path& folder) {
  std::vector<char> buf(4096);
  const int64_t start = SteadyMicros();
  for (const auto& e : fs::directory_iterator(folder)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    benchmark::DoNotOptimize(::read(fd, buf.data(), buf.size()));
    ::close(fd);
  }
  return double(SteadyMicros() - start) / 1000.0;
}

// The program's peak resident memory in MiB, or -1.
double PeakRssMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    long kib = 0;
    if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kib) == 1) return double(kib) / 1024.0;
  }
  return -1;
}

struct Listed {
  double listing_ms = -1;
  double peak_rss_mib = -1;
};

// Starts the viewer on `folder` and waits (up to `limit`) for its first listing of `count` files.
Listed ListWithTheViewer(const fs::path& folder, int64_t count, std::chrono::seconds limit) {
  Listed r;
  const fs::path home = Root() / ("home-" + std::to_string(SteadyMicros()));
  fs::create_directories(home);
  fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  vant::SettingsStore(vant::SettingsStore::DefaultFile())
      .SetString(TSysRegVANT::WorkValueName(100), folder.string());
  const fs::path trace = home / "trace.txt";
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "VANT_TRACE=1",
                                  "XDG_CONFIG_HOME=" + home.string(),
                                  "XDG_RUNTIME_DIR=" + home.string(), "HOME=" + home.string()};
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("PATH=", 0) == 0 || v.rfind("LANG=", 0) == 0) env.push_back(v);
  }
  std::vector<char*> envp, argv = {const_cast<char*>(VANT_DESSAN), nullptr};
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, VANT_DESSAN, &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) return r;

  const int64_t deadline = SteadyMicros() + int64_t{limit.count()} * 1000000;
  long long from = -1, at = -1;
  std::streamoff read_to = 0;
  while (at < 0 && SteadyMicros() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
    std::this_thread::sleep_for(20ms);
    std::ifstream t(trace);
    t.seekg(read_to);
    std::string line;
    while (std::getline(t, line)) {
      if (t.eof()) break;  // a line still being written
      read_to = t.tellg();
      long long us = 0;
      int n = 0;
      if (std::sscanf(line.c_str(), "viewer: reads the folder from %lld us", &us) == 1 &&
          from < 0) {
        from = us;
      } else if (std::sscanf(line.c_str(), "viewer: lists %d files at %lld us", &n, &us) == 2 &&
                 n == count && from >= 0) {
        at = us;
        break;
      }
    }
  }
  if (at >= 0) {
    r.listing_ms = double(at - from) / 1000.0;
    r.peak_rss_mib = PeakRssMiB(pid);
  }
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(20ms);
  if (::kill(pid, 0) == 0) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  fs::remove_all(home);
  return r;
}

void Report(benchmark::State& state, const Listed& r, double reference_ms) {
  if (r.listing_ms < 0) state.SkipWithError("the viewer did not list the folder in time");
  state.SetIterationTime(r.listing_ms / 1000.0);
  state.counters["listing_ms"] = r.listing_ms;
  state.counters["peak_rss_mib"] = r.peak_rss_mib;
  if (reference_ms >= 0) state.counters["reference_read_ms"] = reference_ms;
}

void BM_FirstListing(benchmark::State& state) {
  const fs::path& folder = Folder(state.range(0));
  for (auto _ : state) {
    const double reference = ReadFirst4KiBMillis(folder);
    Report(state, ListWithTheViewer(folder, state.range(0), 600s), reference);
  }
}
BENCHMARK(BM_FirstListing)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Reference_EmptyFolder(benchmark::State& state) {
  const fs::path& folder = Folder(0);
  for (auto _ : state) Report(state, ListWithTheViewer(folder, 0, 60s), -1);
}
BENCHMARK(BM_Reference_EmptyFolder)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
