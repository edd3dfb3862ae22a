// A message box owned by a window, on whichever thread shows it, and the boxes put
// back above their owner where Wine's virtual desktop left them below it.
#include "platform/window/OwnedBox.h"

#include <windows.h>
// After windows.h, which it needs.
#include <imm.h>

#include <optional>
#include <vector>

#include "platform/errors/ErrorBox.h"
#include "platform/system/Utf_win.h"
#include "platform/window/Window.h"

int ShowOwnedBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  // A box on a job's thread disables its owner as it opens and enables it as it
  // closes, as any dialog does; the form undoes both unless a box of its own thread
  // holds it. A box on the form's own thread is such a hold.
  std::optional<FormHold> hold;
  const DWORD ownerThread = owner != nullptr ? GetWindowThreadProcessId(owner, nullptr) : 0;
  if (ownerThread == GetCurrentThreadId()) {
    hold.emplace(owner);
  } else if (ownerThread != 0) {
    // A box on a job's thread is that thread's only window, and it takes no typing: the
    // thread needs no input method. Setting one up for several threads at once, as
    // boxes of jobs that fail together do, races in Wine's X11 driver and corrupts the
    // heap, and then every thread waits for ever on its lock.
    ImmDisableIME(GetCurrentThreadId());
  }
  return MessageBoxW(owner, Widen(text).c_str(), Widen(caption).c_str(), type);
}

namespace {

// Where the owner's shown windows stand around it, found from the top of the desktop
// down (EnumWindows' order).
struct AroundTheOwner {
  HWND owner;
  HWND above = nullptr;  // the nearest shown window above it that is not topmost
  bool ownerPassed = false;
  bool ownsAny = false;
  std::vector<HWND> ownedBelow;  // top first
};

BOOL CALLBACK LookAroundTheOwner(HWND window, LPARAM lParam) {
  auto& around = *reinterpret_cast<AroundTheOwner*>(lParam);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (window == around.owner) {
    around.ownerPassed = true;
  } else if (IsWindowVisible(window)) {
    if (process == GetCurrentProcessId() && GetWindow(window, GW_OWNER) == around.owner) {
      around.ownsAny = true;
      if (around.ownerPassed) around.ownedBelow.push_back(window);
    } else if (!around.ownerPassed && !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST)) {
      around.above = window;
    }
  }
  return TRUE;
}

}  // namespace

bool RaiseOwnedBoxes(HWND owner) noexcept {
  if (owner == nullptr) return false;
  AroundTheOwner around{owner, nullptr, false, false, {}};
  EnumWindows(LookAroundTheOwner, reinterpret_cast<LPARAM>(&around));
  // Each goes right below the window above the owner, the lowest first, so that they
  // keep their order. Asynchronous: a job's thread may be waiting for this one. A
  // window above that is gone by the time the box's thread moves it leaves the box
  // where it was.
  HWND insertAfter = around.above != nullptr ? around.above : HWND_TOP;
  for (auto box = around.ownedBelow.rbegin(); box != around.ownedBelow.rend(); ++box)
    SetWindowPos(*box, insertAfter, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
  return around.ownsAny;
}

void ShowOwnedErrorBox(HWND owner, const Exception& error) noexcept {
  try {
    ShowOwnedBox(owner, ErrorBoxText(error), kErrorBoxCaption, MB_OK | MB_ICONERROR);
  } catch (...) {
    // Nothing is left to tell the user with; the thread ends either way.
  }
}
