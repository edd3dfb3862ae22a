// The threads a batch worker keeps to flush a group's files together: the tasks of a
// group run at once, each index exactly once, group after group, and a crew ends with
// its owner even when it never ran a group.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "src/sfdfix/Crew.h"

namespace {

TEST(CrewTest, AGroupsTasksRunAtOnce) {
  // Each task waits until every task of the group has begun: run one after the other,
  // the first would wait out its bound.
  constexpr size_t kTasks = 8;
  Crew crew(kTasks - 1);
  std::atomic<size_t> begun{0};
  std::atomic<size_t> together{0};
  crew.Run(kTasks, [&](size_t) {
    ++begun;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (begun < kTasks && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (begun == kTasks) ++together;
  });
  EXPECT_EQ(together, kTasks);
}

TEST(CrewTest, EveryIndexOnceGroupAfterGroup) {
  Crew crew(3);
  for (size_t count : {1u, 2u, 7u, 16u, 0u, 5u, 100u}) {
    std::vector<std::atomic<int>> runs(count);
    crew.Run(count, [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "index " << i << " of " << count;
  }
}

TEST(CrewTest, EndsWithItsOwner) {
  { Crew idle(4); }
  Crew none(0);
  int ran = 0;
  none.Run(3, [&](size_t) { ++ran; });
  EXPECT_EQ(ran, 3);
}

}  // namespace
