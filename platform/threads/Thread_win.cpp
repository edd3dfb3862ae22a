// Native Windows threads. A thread is never started or detached through winpthreads
// (std::thread on this toolchain): its thread records are recycled while an ending
// thread can still reach them, which ran one job twice and another never.
#include <process.h>
#include <windows.h>

#include <memory>
#include <system_error>

#include "platform/threads/Thread.h"

namespace {

struct Launch {
  native_thread::Entry entry;
  void* argument;
};

unsigned __stdcall Trampoline(void* argument) {
  const std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
  launch->entry(launch->argument);
  return 0;
}

}  // namespace

namespace native_thread {

uintptr_t Start(Entry entry, void* argument) {
  // _beginthreadex rather than CreateThread: the C runtime sets up its own state for
  // the thread and frees it at the end.
  auto launch = std::make_unique<Launch>(Launch{entry, argument});
  const uintptr_t thread = _beginthreadex(nullptr, 0, &Trampoline, launch.get(), 0, nullptr);
  if (thread == 0) throw std::system_error(errno, std::generic_category(), "Cannot start a thread");
  launch.release();
  return thread;
}

void Join(uintptr_t thread) noexcept {
  WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(thread));
}

void Release(uintptr_t thread) noexcept {
  CloseHandle(reinterpret_cast<HANDLE>(thread));
}

}  // namespace native_thread
