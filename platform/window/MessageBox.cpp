// The program's note and a job's warning, each an owned box (OwnedBox.h) of the
// window it is given.
#include "platform/window/MessageBox.h"

#include <windows.h>

#include "platform/window/Application.h"
#include "platform/window/OwnedBox.h"

void ShowMessage(HWND owner, const std::string& text) {
  const std::string caption = Application != nullptr ? Application->Title() : "";
  ShowOwnedBox(owner, text, caption, MB_OK);
}

void MessageDlg(HWND owner, const std::string& text, TMsgDlgType, TMsgDlgBtn) {
  ShowOwnedBox(owner, text, "Warning", MB_OK | MB_ICONWARNING);
}
