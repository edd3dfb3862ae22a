// A mutex and a condition variable of the system's own: on Windows an SRWLOCK and a
// CONDITION_VARIABLE, never winpthreads, whose waits can take a thread record of its
// own on a thread it did not start.
#pragma once

#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

// A plain mutex; std::lock_guard and std::unique_lock take it.
class Mutex {
 public:
  Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;

 private:
  friend class ConditionVariable;
#ifdef _WIN32
  void* native_ = nullptr;  // an SRWLOCK, SRWLOCK_INIT
#else
  std::mutex native_;
#endif
};

class ConditionVariable {
 public:
  ConditionVariable() noexcept = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // Waits, with `lock` released, until notified; it may also wake without cause.
  void Wait(std::unique_lock<Mutex>& lock) noexcept;
  // Waits until `done()` holds.
  template <class Predicate>
  void Wait(std::unique_lock<Mutex>& lock, Predicate done) {
    while (!done()) Wait(lock);
  }
  void NotifyOne() noexcept;
  void NotifyAll() noexcept;

 private:
#ifdef _WIN32
  void* native_ = nullptr;  // a CONDITION_VARIABLE, CONDITION_VARIABLE_INIT
#else
  std::condition_variable native_;
#endif
};
