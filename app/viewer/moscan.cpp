#include "moscan.h"

#include <utility>

#include "dispatch.h"

namespace viewer {

ScanJob::ScanJob(std::filesystem::path folder, std::function<bool(const ListingEntry&)> hold) {
  thread_ = std::thread([this, folder = std::move(folder), hold = std::move(hold)] {
    result_ = ScanModels(folder, hold, &progress_);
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

ScanResult ScanJob::Take() { return std::move(result_); }

}  // namespace viewer
