#include "platform/threads/Lock.h"

void Mutex::lock() noexcept {
  native_.lock();
}

void Mutex::unlock() noexcept {
  native_.unlock();
}

void ConditionVariable::Wait(std::unique_lock<Mutex>& lock) noexcept {
  // The caller's lock holds the inner mutex; the wait borrows it and gives it back.
  std::unique_lock<std::mutex> inner(lock.mutex()->native_, std::adopt_lock);
  native_.wait(inner);
  inner.release();
}

void ConditionVariable::NotifyOne() noexcept {
  native_.notify_one();
}

void ConditionVariable::NotifyAll() noexcept {
  native_.notify_all();
}
