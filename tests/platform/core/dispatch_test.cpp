#include "dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(Dispatch, WorkPostedFromAThreadRunsOnTheOwnerOnly) {
  vant::QueueDispatcher d;
  std::thread::id ran_on;
  std::thread worker([&] {
    d.Post([&] { ran_on = std::this_thread::get_id(); });
    d.ProcessMessages();  // not the owner: must not run it
  });
  worker.join();
  EXPECT_EQ(ran_on, std::thread::id());
  d.WaitAndProcess(1000);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Dispatch, ProcessMessagesRunsOnlyWhatWasPending) {
  vant::QueueDispatcher d;
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    d.Post(again);
  };
  d.Post(again);
  d.ProcessMessages();
  EXPECT_EQ(runs, 1);
}

TEST(Dispatch, WorkThatThrowsLeavesTheRestQueuedInOrder) {
  vant::QueueDispatcher d;
  std::vector<int> ran;
  d.Post([&] { ran.push_back(1); });
  d.Post([] { throw std::runtime_error("posted work failed"); });
  d.Post([&] { ran.push_back(2); });
  d.Post([&] {
    ran.push_back(3);
    d.Post([&] { ran.push_back(4); });  // posted while the earlier ones wait: comes after them
  });
  EXPECT_THROW(d.ProcessMessages(), std::runtime_error);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  d.ProcessMessages();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  d.ProcessMessages();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

// Without a dispatcher installed, threads post to the fallback queue, and a device's or a
// timer's thread runs on through the program's exit. The child (run afresh, so the fallback is
// made only once the exit's pause is registered) posts from a thread while its exit pauses,
// after the statics were destroyed: the fallback, were it destroyed with them, had its queue
// freed under the posts (under AddressSanitizer a heap-use-after-free, and the child failed).
TEST(DispatchDeathTest, TheFallbackOutlivesTheProgramsExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
        std::atomic<bool> posted{false};
        std::thread([&posted] {
          for (;;) {
            vant::GetDispatcher().Post([] {});
            posted = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }).detach();
        while (!posted) std::this_thread::yield();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}
