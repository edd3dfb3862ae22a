// Added to Palvorin.exe's own sources for a test build: a hook on the main thread that
// refuses to create one window, so that the start-up meets a real failed creation.
// PALVORIN_REFUSE names the window: a window class of ours ("TApplication", "TForm1")
// or a control id ("142").
#include <windows.h>

#include <iterator>
#include <string>

namespace {

std::wstring RefusedWindow() {
  wchar_t name[64] = L"";
  const DWORD length =
      GetEnvironmentVariableW(L"PALVORIN_REFUSE", name, static_cast<DWORD>(std::size(name)));
  return length > 0 && length < std::size(name) ? std::wstring(name) : std::wstring();
}

LRESULT CALLBACK RefuseOneWindow(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW& create = *reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
    std::wstring name;
    if (create.style & WS_CHILD) {
      name = std::to_wstring(reinterpret_cast<INT_PTR>(create.hMenu));
    } else {
      wchar_t className[64] = L"";
      GetClassNameW(reinterpret_cast<HWND>(wParam), className,
                    static_cast<int>(std::size(className)));
      name = className;
    }
    // Non-zero: CreateWindowExW fails and returns null.
    if (name == RefusedWindow()) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Set while the program starts, on the thread that then makes the windows.
[[maybe_unused]] const HHOOK kHook =
    SetWindowsHookExW(WH_CBT, RefuseOneWindow, nullptr, GetCurrentThreadId());

}  // namespace
