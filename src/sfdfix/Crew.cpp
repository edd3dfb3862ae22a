#include "src/sfdfix/Crew.h"

#include <exception>
#include <mutex>

Crew::Crew(size_t helpers) noexcept {
  try {
    helpers_.reserve(helpers);
    while (helpers_.size() < helpers) helpers_.emplace_back([this] { Help(); });
  } catch (const std::exception&) {
    // Fewer threads only mean fewer tasks at once: the caller runs the rest.
  }
}

Crew::~Crew() {
  {
    const std::lock_guard<Mutex> hold(mutex_);
    ending_ = true;
  }
  changed_.NotifyAll();
  helpers_.clear();
}

void Crew::Run(size_t count, const std::function<void(size_t)>& task) noexcept {
  std::unique_lock<Mutex> lock(mutex_);
  task_ = &task;
  count_ = count;
  next_ = 0;
  done_ = 0;
  // One helper woken; each that takes a task wakes the next while tasks are left. Quick
  // tasks are then done by the caller before a helper is up, and slow ones (a flush
  // that waits for the disk) spread to every helper.
  changed_.NotifyOne();
  while (RunNext(lock)) {
  }
  changed_.Wait(lock, [this] { return done_ == count_; });
  task_ = nullptr;
}

void Crew::Help() noexcept {
  std::unique_lock<Mutex> lock(mutex_);
  for (;;) {
    changed_.Wait(lock, [this] { return ending_ || (task_ != nullptr && next_ < count_); });
    if (ending_) return;
    while (RunNext(lock)) {
    }
  }
}

bool Crew::RunNext(std::unique_lock<Mutex>& lock) noexcept {
  if (task_ == nullptr || next_ >= count_) return false;
  const size_t index = next_++;
  if (next_ < count_) changed_.NotifyOne();
  const std::function<void(size_t)>& task = *task_;
  lock.unlock();
  task(index);
  lock.lock();
  if (++done_ == count_) changed_.NotifyAll();
  return true;
}
