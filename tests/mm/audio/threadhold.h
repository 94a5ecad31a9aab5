#pragma once
// Holds threads of this process off their processor for a while, as a loaded machine does to a
// program now and then: they are moved onto one processor, which a thread at real-time priority
// keeps busy until the time is up, and moved back after. Only where the process may take
// real-time priority; elsewhere nothing is held.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vant::testing {

// The threads of this process named `name` (as /proc shows them).
inline std::vector<pid_t> ThreadsNamed(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) found.push_back(static_cast<pid_t>(std::stol(task.path().filename())));
  }
  return found;
}

// Holds `threads` off their processor for `ms` from its making, while the caller goes on.
class ThreadHold {
 public:
  ThreadHold(std::vector<pid_t> threads, int ms) : threads_(std::move(threads)) {
    CPU_ZERO(&allowed_);
    if (threads_.empty() || sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed_)) ++cpu;
    if (cpu < CPU_SETSIZE) hog_ = std::thread([this, cpu, ms] { Hog(cpu, ms); });
  }
  ThreadHold(const ThreadHold&) = delete;
  ThreadHold& operator=(const ThreadHold&) = delete;
  // Waits until the time is up.
  ~ThreadHold() {
    if (hog_.joinable()) hog_.join();
  }
  // Once the time is up: whether anything was held.
  bool Held() {
    if (hog_.joinable()) hog_.join();
    return held_;
  }

 private:
  void Hog(int cpu, int ms) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    const sched_param top{sched_get_priority_max(SCHED_FIFO)};
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0 ||
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &top) != 0) {
      return;
    }
    held_ = true;
    for (const pid_t tid : threads_) sched_setaffinity(tid, sizeof one, &one);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
    }
    for (const pid_t tid : threads_) sched_setaffinity(tid, sizeof allowed_, &allowed_);
  }

  const std::vector<pid_t> threads_;
  cpu_set_t allowed_;
  std::thread hog_;
  bool held_ = false;
};

}  // namespace vant::testing
