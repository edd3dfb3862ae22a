// POSIX threads, started and joined or detached directly.
#include <pthread.h>

#include <memory>
#include <system_error>

#include "platform/threads/Thread.h"

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a pthread_t fits the handle");

namespace {

struct Launch {
  native_thread::Entry entry;
  void* argument;
};

void* Trampoline(void* argument) {
  const std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
  launch->entry(launch->argument);
  return nullptr;
}

}  // namespace

namespace native_thread {

uintptr_t Start(Entry entry, void* argument) {
  auto launch = std::make_unique<Launch>(Launch{entry, argument});
  pthread_t thread{};
  if (const int error = pthread_create(&thread, nullptr, &Trampoline, launch.get()); error != 0)
    throw std::system_error(error, std::generic_category(), "Cannot start a thread");
  launch.release();
  return static_cast<uintptr_t>(thread);
}

void Join(uintptr_t thread) noexcept {
  pthread_join(static_cast<pthread_t>(thread), nullptr);
}

void Release(uintptr_t thread) noexcept {
  pthread_detach(static_cast<pthread_t>(thread));
}

}  // namespace native_thread
