#pragma once
// ScanJob: one full scan of the viewer's folder (ScanModels) on a thread of its own, so that the
// window goes on answering while a large folder is read. Its end is posted to the GUI thread's
// queue (an empty message), which wakes a loop waiting for it. While it runs, the window leaves
// alone what `hold` asks (the watch does not look, and no other scan begins).
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <thread>

#include "molisting.h"

namespace viewer {

class ScanJob {
 public:
  ScanJob(std::filesystem::path folder, std::function<bool(const ListingEntry&)> hold);
  // Stops the scan before its next file and waits for the file being read.
  ~ScanJob();
  ScanJob(const ScanJob&) = delete;
  ScanJob& operator=(const ScanJob&) = delete;

  bool Done() const { return done_; }
  // How far it has come: 0 until the folder is listed, then up to 100.
  int Percent() const;
  // The scan's result, once Done; what the scan threw is thrown here, on the caller's thread.
  ScanResult Take();

 private:
  ScanProgress progress_;
  ScanResult result_;
  std::exception_ptr error_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace viewer
