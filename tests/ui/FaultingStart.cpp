// Added to Palvorin.exe's own sources for a test build: a fault on purpose, asked for
// by the message "PalvorinTestFault" posted to the main window, as PALVORIN_FAULT says:
// "read" (a read of address 00000024 in the main window's procedure), "write" (a write
// to address 00000028 on a job's thread) or "divide" (a division by zero on a job's
// thread). A hook sees the message first; a fault inside the hook itself would not do,
// as Wine's hook dispatcher swallows it.
#include <windows.h>

#include <iterator>
#include <string>

#include "platform/threads/Thread.h"

namespace {

std::wstring Fault() {
  wchar_t name[16] = L"";
  const DWORD length =
      GetEnvironmentVariableW(L"PALVORIN_FAULT", name, static_cast<DWORD>(std::size(name)));
  return length > 0 && length < std::size(name) ? std::wstring(name) : std::wstring();
}

// Volatile, so the compiler cannot see that the address is bad or the divisor zero.
volatile uintptr_t badAddress = 0x24;
volatile int zero = 0;

class FaultingJob final : public TThread {
 protected:
  void Execute() override {
    if (Fault() == L"divide") {
      zero = 100 / zero;
    } else {
      *reinterpret_cast<volatile int*>(badAddress + 4) = 1;
    }
  }
};

// The main window's procedure, with the fault in front of it: a fault inside a window
// procedure, as one of the window's handlers would make it.
WNDPROC formProcedure = nullptr;
LRESULT CALLBACK FaultingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == RegisterWindowMessageW(L"PalvorinTestFault"))
    zero = *reinterpret_cast<volatile int*>(badAddress);
  return CallWindowProcW(formProcedure, window, message, wParam, lParam);
}

LRESULT CALLBACK FaultOnRequest(int code, WPARAM wParam, LPARAM lParam) {
  const MSG& message = *reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE &&
      message.message == RegisterWindowMessageW(L"PalvorinTestFault")) {
    if (Fault() == L"read") {
      formProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
          message.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FaultingProcedure)));
    } else {
      TThread::Create<FaultingJob>();
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Set while the program starts, on the thread that then runs the message loop.
[[maybe_unused]] const HHOOK kHook =
    SetWindowsHookExW(WH_GETMESSAGE, FaultOnRequest, nullptr, GetCurrentThreadId());

}  // namespace
