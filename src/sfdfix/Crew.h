// A few threads kept to run a group of small tasks beside the caller, for work that
// comes in groups all through a run (a batch worker's flushes): the threads are started
// once, not for every group, and wait between groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/threads/Lock.h"
#include "platform/threads/Thread.h"

class Crew {
 public:
  // Starts up to `helpers` threads; fewer where the system gives no more.
  explicit Crew(size_t helpers) noexcept;
  // Waits for every thread to end.
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Runs task(i) for each i below `count`, on the crew's threads and the caller's, and
  // returns once every one has returned. `task` must not throw.
  void Run(size_t count, const std::function<void(size_t)>& task) noexcept;

 private:
  void Help() noexcept;
  // Takes the next task of the group under way and runs it; false when none is left.
  bool RunNext(std::unique_lock<Mutex>& lock) noexcept;

  Mutex mutex_;
  ConditionVariable changed_;
  const std::function<void(size_t)>* task_ = nullptr;  // the group under way, if any
  size_t count_ = 0;
  size_t next_ = 0;
  size_t done_ = 0;
  bool ending_ = false;
  std::vector<JoinableThread> helpers_;  // last: they end before what they use goes
};
