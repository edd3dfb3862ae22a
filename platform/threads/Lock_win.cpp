#include <windows.h>

#include "platform/threads/Lock.h"

static_assert(sizeof(void*) == sizeof(SRWLOCK) && sizeof(void*) == sizeof(CONDITION_VARIABLE),
              "each is one pointer, zero when fresh");

void Mutex::lock() noexcept {
  AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&native_));
}

void Mutex::unlock() noexcept {
  ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&native_));
}

void ConditionVariable::Wait(std::unique_lock<Mutex>& lock) noexcept {
  SleepConditionVariableSRW(reinterpret_cast<CONDITION_VARIABLE*>(&native_),
                            reinterpret_cast<SRWLOCK*>(&lock.mutex()->native_), INFINITE, 0);
}

void ConditionVariable::NotifyOne() noexcept {
  WakeConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&native_));
}

void ConditionVariable::NotifyAll() noexcept {
  WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&native_));
}
