// A listener test's body played again only where it failed while the machine stood still.
#include "timekept.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>

namespace vant::testing {
namespace {

// A fault found, whatever the machine did, is the test's after the last play at most, as it was
// found (on any thread, fatal or not); a skip stays a skip.
TEST(JudgedWhereTimeWasKept, AFaultIsReportedAndASkipStaysOne) {
  static int plays = 0;
  EXPECT_NONFATAL_FAILURE(
      JudgedWhereTimeWasKept([] {
        ++plays;
        std::thread([] { ADD_FAILURE() << "a period heard as silence"; }).join();
      }),
      "a period heard as silence");
  EXPECT_GE(plays, 1);
  EXPECT_LE(plays, 3);
  EXPECT_FATAL_FAILURE(JudgedWhereTimeWasKept([] { FAIL() << "nothing was heard"; }),
                       "nothing was heard");
  ::testing::TestPartResultArray found;
  {
    const ::testing::ScopedFakeTestPartResultReporter intercept(&found);
    JudgedWhereTimeWasKept([] { GTEST_SKIP() << "no server here"; });
  }
  ASSERT_EQ(found.size(), 1);
  EXPECT_TRUE(found.GetTestPartResult(0).skipped());
}

// A processor taken for 60 ms by a thread above the watch, as a host takes a virtual machine's:
// the play that failed then is played again, and the play after it is the test's.
TEST(JudgedWhereTimeWasKept, APlayFailedWhileAProcessorStoodStillIsPlayedAgain) {
  int plays = 0;
  bool taken = true;
  JudgedWhereTimeWasKept([&] {
    if (++plays > 1) return;
    std::thread([&] {
      cpu_set_t first;
      CPU_ZERO(&first);
      CPU_SET(0, &first);
      pthread_setaffinity_np(pthread_self(), sizeof first, &first);
      const sched_param above{sched_get_priority_min(SCHED_FIFO) + 1};
      taken = pthread_setschedparam(pthread_self(), SCHED_FIFO, &above) == 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
      while (taken && std::chrono::steady_clock::now() < until) {
      }
    }).join();
    ADD_FAILURE() << "a period heard as silence";
  });
  if (!taken) GTEST_SKIP() << "this process may not take real-time priority";
  EXPECT_EQ(plays, 2);
}

}  // namespace
}  // namespace vant::testing
