#pragma once
// Whether the machine kept time while a listener test played. A sound server's graph runs at
// real-time priority and finishes each period (21 ms at 48 kHz) before the next begins: on a
// desktop nothing below it can make it late. A virtual machine's processor can stand still while
// its host runs something else (beside a parallel run of the suite, here, for about 100 ms in one
// play of ten, one processor or two at a time), and then a node of the graph on it finishes
// after the next period began, and the period is heard late or as silence whatever client
// played. Such a play says nothing of the player: a test judges the plays where the machine kept
// time.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "stallwatch.h"

namespace vant::testing {

// A processor that stands still this long can leave the shortest queue a test plays (the
// player's 10 ms) with nothing to play, and a node of the graph with half its period gone. The
// plays that lost sound beside a parallel run of the suite while a processor stood still had
// stalls of 17 to 100 ms; the median play there had one of 6 to 8 ms.
constexpr double kStallMs = 10;

// Runs `play`, a test's whole body (it starts its server, plays, records and judges), and
// reports what it found. Where it failed while a processor stood still `kStallMs` or longer, its
// failures are shown as a note and it runs again, up to `plays` times in all; the last play's
// findings are the test's, whatever the machine did then.
inline void JudgedWhereTimeWasKept(const std::function<void()>& play, int plays = 3) {
  for (int n = 1;; ++n) {
    ::testing::TestPartResultArray found;
    double stalled_ms = 0;
    {
      const ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &found);
      const StallWatch watch;
      play();
      stalled_ms = watch.WorstMs();
    }
    bool failed = false;
    for (int i = 0; i < found.size(); ++i) failed |= found.GetTestPartResult(i).failed();
    const bool again = failed && stalled_ms >= kStallMs && n < plays;
    char machine[96];
    std::snprintf(machine, sizeof machine, "play %d; the longest a processor stood still: %.1f ms",
                  n, stalled_ms);
    for (int i = 0; i < found.size(); ++i) {
      const ::testing::TestPartResult& r = found.GetTestPartResult(i);
      const char* file = r.file_name() ? r.file_name() : "";
      if (again) {
        std::printf("%s:%d: found in %s:\n%s\n", file, r.line_number(), machine, r.message());
        continue;
      }
      const std::string message =
          r.failed() ? r.message() + std::string("\n(") + machine + ")" : std::string(r.message());
      GTEST_MESSAGE_AT_(file, r.line_number(), message.c_str(), r.type());
    }
    if (!again) return;
    std::printf("Play %d failed where the machine did not keep time; it is played again.\n", n);
  }
}

}  // namespace vant::testing
