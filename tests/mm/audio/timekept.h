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
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vant::testing {

// A thread on each processor the process may run on, at the lowest real-time priority where the
// process may take it (else at its own), wakes every millisecond; how late it woke at worst is
// how long that processor stood still for everything below it.
class StallWatch {
 public:
  StallWatch() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) threads_.emplace_back([this, cpu] { Watch(cpu); });
    }
    if (threads_.empty()) threads_.emplace_back([this] { Watch(-1); });
    // Watching from here on: each thread is on its processor and has read the clock.
    while (watching_ < threads_.size()) std::this_thread::yield();
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;
  ~StallWatch() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

  // The longest a processor stood still since the watch began, in milliseconds.
  double WorstMs() const { return static_cast<double>(worst_ns_.load()) / 1e6; }

 private:
  static int64_t Ns(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

  // `cpu`: the processor to watch; -1, wherever the thread runs.
  void Watch(int cpu) {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
    const sched_param lowest{sched_get_priority_min(SCHED_FIFO)};
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest);
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    ++watching_;
    while (!stop_) {
      due.tv_nsec += 1'000'000;
      if (due.tv_nsec >= 1'000'000'000) {
        due.tv_nsec -= 1'000'000'000;
        ++due.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const int64_t late = Ns(now) - Ns(due);
      int64_t worst = worst_ns_.load();
      while (late > worst && !worst_ns_.compare_exchange_weak(worst, late)) {
      }
      if (late > 1'000'000) due = now;  // counts a stall once, not once for each tick it took
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<size_t> watching_{0};
  std::atomic<int64_t> worst_ns_{0};
  std::vector<std::thread> threads_;
};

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
