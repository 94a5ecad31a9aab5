// A listener test's findings, judged where the machine kept time: none is lost.
#include "timekept.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vant::testing
