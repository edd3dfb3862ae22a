// The message boxes, on MessageBoxW, each owned by the window it is given.
#include "platform/win32/MessageBox.h"

#include <windows.h>
// After windows.h, which it needs.
#include <imm.h>

#include <optional>

#include "platform/ErrorBox.h"
#include "platform/win32/Application.h"
#include "platform/win32/OwnedBox.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Window.h"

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

void ShowMessage(HWND owner, const std::string& text) {
  const std::string caption = Application != nullptr ? Application->Title() : "";
  ShowOwnedBox(owner, text, caption, MB_OK);
}

void ShowOwnedErrorBox(HWND owner, const Exception& error) noexcept {
  try {
    ShowOwnedBox(owner, ErrorBoxText(error), kErrorBoxCaption, MB_OK | MB_ICONERROR);
  } catch (...) {
    // Nothing is left to tell the user with; the thread ends either way.
  }
}

void MessageDlg(HWND owner, const std::string& text, TMsgDlgType, TMsgDlgBtn) {
  ShowOwnedBox(owner, text, "Warning", MB_OK | MB_ICONWARNING);
}
