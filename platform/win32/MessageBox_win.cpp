// The message boxes, on MessageBoxW.
#include "platform/MessageBox.h"

#include <windows.h>

#include "platform/win32/Application.h"
#include "platform/win32/Utf.h"

void ShowMessage(const std::string& text) {
  HWND owner = Application != nullptr ? Application->MainFormHandle() : nullptr;
  const std::wstring caption = Application != nullptr ? Widen(Application->Title()) : L"";
  MessageBoxW(owner, Widen(text).c_str(), caption.c_str(), MB_OK);
}

void MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgBtn) {
  // No owner: the box belongs to the calling thread and holds up nobody else.
  MessageBoxW(nullptr, Widen(text).c_str(), L"Warning", MB_OK | MB_ICONWARNING);
}
