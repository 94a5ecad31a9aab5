#pragma once
// How long a processor of the machine stood still while something played. A sound server's graph
// runs at real-time priority and finishes each period (21 ms at 48 kHz) before the next begins:
// on a desktop nothing below it can make it late. A virtual machine's processor can stand still
// while its host runs something else, and then a period is heard late or as silence whatever
// client played.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <ctime>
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

}  // namespace vant::testing
