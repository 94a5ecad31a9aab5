/*
 * Runs ScanModels on a thread the job owns, keeping either its result or what it threw for Take;
 * the destructor sets the stop flag, then joins.
 */
#include "moscan.h"

#include <utility>

#include "dispatch.h"

namespace viewer {

ScanJob::ScanJob(std::filesystem::path folder, std::function<bool(const ListingEntry&)> hold) {
  thread_ = std::thread([this, folder = std::move(folder), hold = std::move(hold)] {
    try {
      result_ = ScanModels(folder, hold, &progress_);
    } catch (...) {
      error_ = std::current_exception();
    }
    // Set before the post, so the loop the empty message wakes already sees Done.
    done_ = true;
    vant::GetDispatcher().Post([] {});  // wakes the window's wait
  });
}

ScanJob::~ScanJob() {
  progress_.stop = true;
  thread_.join();
}

int ScanJob::Percent() const {
  const size_t listed = progress_.listed;
  return listed == 0 ? 0 : static_cast<int>(progress_.read * 100 / listed);
}

ScanResult ScanJob::Take() {
  if (error_) std::rethrow_exception(error_);
  return std::move(result_);
}

}  // namespace viewer
