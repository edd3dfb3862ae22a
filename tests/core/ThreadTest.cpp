// The thread layer under many starters at once: every self-owning thread runs its body
// exactly once, none hangs and none fails to start; a joinable thread is always waited
// for and hands back what escaped it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/Lock.h"
#include "platform/threads/Thread.h"

namespace {

constexpr int kStarters = 8;
constexpr int kThreadsPerStarter = 100;
constexpr int kRounds = 6;
constexpr int kThreads = kRounds * kStarters * kThreadsPerStarter;
// Threads alive at once, all starters together: enough to keep every starter busy,
// few enough for the stacks of a 32-bit process. (Wine refuses new threads for a
// moment, with ERROR_NOT_ENOUGH_MEMORY, after a burst of about a thousand: hence the
// rounds.)
constexpr int kAliveAtMost = 200;

struct Runs {
  std::vector<std::atomic<int>> counts = std::vector<std::atomic<int>>(kThreads);
  std::atomic<int> ended{0};
};

// The shortest body there is, so that most threads end before their starter has
// released them: the moment a recycled thread record would be reused.
class CountingThread final : public TThread {
 public:
  CountingThread(std::shared_ptr<Runs> runs, int id) : runs_(std::move(runs)), id_(id) {}

 protected:
  void Execute() override {
    runs_->counts[id_].fetch_add(1);
    runs_->ended.fetch_add(1);
  }

 private:
  std::shared_ptr<Runs> runs_;
  int id_;
};

TEST(ThreadTest, ManyStartersStartEveryShortThreadExactlyOnce) {
  auto runs = std::make_shared<Runs>();
  std::atomic<int> started{0};
  std::atomic<int> startFailures{0};
  std::string firstFailure;
  Mutex failureMutex;
  // Every wait is bounded, so that a lost thread fails the test rather than hang it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  const auto waitUntil = [&](auto done) {
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::yield();
    }
  };
  for (int round = 0; round < kRounds; ++round) {
    {
      std::vector<JoinableThread> starters;
      for (int starter = 0; starter < kStarters; ++starter) {
        const int first = (round * kStarters + starter) * kThreadsPerStarter;
        starters.emplace_back([&, first] {
          for (int i = 0; i < kThreadsPerStarter; ++i) {
            if (!waitUntil([&] { return started.load() - runs->ended.load() < kAliveAtMost; }))
              return;
            started.fetch_add(1);
            try {
              TThread::Create<CountingThread>(runs, first + i);
            } catch (const std::exception& error) {
              runs->ended.fetch_add(1);  // nothing will run: the others go on
              if (startFailures.fetch_add(1) == 0) {
                std::lock_guard<Mutex> lock(failureMutex);
                firstFailure = error.what();
              }
            }
          }
        });
      }
    }
    ASSERT_TRUE(waitUntil([&] { return runs->ended.load() == started.load(); }))
        << "round " << round << ": " << started.load() - runs->ended.load()
        << " threads never ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(startFailures.load(), 0) << "first failure: " << firstFailure;
  int missing = 0;
  int doubled = 0;
  for (const std::atomic<int>& count : runs->counts) {
    missing += count.load() == 0;
    doubled += count.load() > 1;
  }
  EXPECT_EQ(missing, 0) << "threads that never ran";
  EXPECT_EQ(doubled, 0) << "threads that ran twice";
}

TEST(ThreadTest, JoinableThreadIsWaitedForAndHandsBackWhatEscaped) {
  std::atomic<bool> ran{false};
  {
    JoinableThread thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ran = true;
    });
    JoinableThread moved = std::move(thread);
  }  // the destructor of the moved-to thread waits
  EXPECT_TRUE(ran.load());

  JoinableThread failing([] { throw std::runtime_error("lost a block"); });
  try {
    failing.Join();
    ADD_FAILURE() << "Join() did not rethrow";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "lost a block");
  }
  EXPECT_NO_THROW(failing.Join()) << "a second Join() has nothing left to wait for";
}

TEST(ThreadTest, ConditionVariableWakesTheWaiter) {
  Mutex mutex;
  ConditionVariable changed;
  int stage = 0;
  JoinableThread other([&] {
    std::unique_lock<Mutex> lock(mutex);
    changed.Wait(lock, [&] { return stage == 1; });
    stage = 2;
    changed.NotifyAll();
  });
  std::unique_lock<Mutex> lock(mutex);
  stage = 1;
  changed.NotifyOne();
  changed.Wait(lock, [&] { return stage == 2; });
  EXPECT_EQ(stage, 2);
}

// NotifyAll wakes every waiter, not one: the batch's workers and its main thread wait
// on one condition variable, so a change that woke only one could leave the one it
// was meant for asleep. The waiters are counted under the mutex before the one
// notify, so each is surely inside its wait when it comes.
TEST(ThreadTest, NotifyAllWakesEveryWaiter) {
  constexpr int kWaiters = 3;
  Mutex mutex;
  ConditionVariable changed;
  int waiting = 0;
  bool go = false;
  std::atomic<int> woken{0};
  std::vector<JoinableThread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      std::unique_lock<Mutex> lock(mutex);
      ++waiting;
      changed.Wait(lock, [&] { return go; });
      ++woken;
    });
  for (;;) {
    {
      std::lock_guard<Mutex> lock(mutex);
      if (waiting == kWaiters) {
        go = true;
        changed.NotifyAll();
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A bound for a wake that never comes, not a measure of speed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (woken < kWaiters && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(woken, kWaiters) << "one notify woke only some of the waiters";
  // Whatever the outcome, every waiter is woken one by one, so that all can be joined.
  while (woken < kWaiters) {
    {
      std::lock_guard<Mutex> lock(mutex);
      changed.NotifyOne();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (JoinableThread& waiter : waiters) waiter.Join();
}

}  // namespace
