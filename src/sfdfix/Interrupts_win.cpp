// Interrupts on Windows: a console control handler, which the system runs on a thread
// of its own, sets an event of this process that a watching thread waits for. The
// event is found by its name, so the handler needs nothing global.
#include <windows.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/system/Handles_win.h"
#include "platform/threads/Thread.h"
#include "src/sfdfix/Interrupts.h"

namespace {

std::wstring EventName() {
  return L"Local\\sfdfix-interrupt-" + std::to_wstring(GetCurrentProcessId());
}

BOOL WINAPI OnConsoleEvent(DWORD type) {
  const KernelHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName().c_str()));
  // No event: the watch has ended with the work. A Ctrl+C or Ctrl+Break then is let
  // go, as on POSIX, so that it cannot turn a finished run into an interrupted one.
  if (event.Get() == nullptr) return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  SetEvent(event.Get());
  // Closing the window ends the process as soon as this returns: it waits instead,
  // and the main thread ends the process once the new files are removed.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
    Sleep(INFINITE);
  return TRUE;
}

}  // namespace

struct Interrupts::Watch {
  KernelHandle interrupt;
  KernelHandle quit;
  std::optional<JoinableThread> thread;
};

Interrupts::Interrupts() : watch_(std::make_unique<Watch>()) {
  Watch& watch = *watch_;
  watch.interrupt.Reset(CreateEventW(nullptr, TRUE, FALSE, EventName().c_str()));
  watch.quit.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (watch.interrupt.Get() == nullptr || watch.quit.Get() == nullptr)
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "Cannot watch for Ctrl+C");
  watch.thread.emplace([this] {
    const HANDLE events[2] = {watch_->interrupt.Get(), watch_->quit.Get()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
      which_.store(1, std::memory_order_relaxed);
  });
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

// The handler stays for the rest of the process's life, without its event.
Interrupts::~Interrupts() {
  SetEvent(watch_->quit.Get());
  watch_->thread.reset();
}

void EndInterrupted(int) {
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}
