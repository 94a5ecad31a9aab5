// The viewer ended by a signal (a shutdown, a session's end, a terminal), in a process of its
// own: it ends as closing its window does, its single-instance marker gone (before, the signal
// killed it and the next start said it had ended abnormally).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "childprocess.h"
#include "scratchfolder.h"

namespace {

namespace fs = std::filesystem;
using vant::testing::ChildProcess;
using vant::testing::ScratchFolder;

// Whether `path` exists within 20 s.
bool Appears(const fs::path& path) {
  for (int i = 0; i < 2000 && !fs::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(path);
}

TEST(ViewerSignal, EndsAsClosingItsWindowDoes) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchFolder runtime{"dessan-run"}, config{"dessan-cfg"};
    fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
    ChildProcess viewer({DESSAN}, {"XDG_RUNTIME_DIR=" + runtime.path().string(),
                                   "XDG_CONFIG_HOME=" + config.path().string(),
                                   "QT_QPA_PLATFORM=offscreen"});
    const fs::path marker = runtime.path() / "vant" / "m-Dessan";
    ASSERT_TRUE(Appears(marker)) << "the viewer never started";
    // Once past the splash: the main window shows when the splash's timer closes it.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(viewer.Pid(), signal);
    EXPECT_EQ(viewer.Wait(), 0);
    EXPECT_FALSE(fs::exists(marker));
  }
}

}  // namespace
