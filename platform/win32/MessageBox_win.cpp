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

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  UINT flags = 0;
  std::wstring caption;
  switch (type) {
    case TMsgDlgType::mtWarning:
      flags = MB_ICONWARNING;
      caption = L"Warning";
      break;
    case TMsgDlgType::mtError:
      flags = MB_ICONERROR;
      caption = L"Error";
      break;
    case TMsgDlgType::mtInformation:
      flags = MB_ICONINFORMATION;
      caption = L"Information";
      break;
    case TMsgDlgType::mtConfirmation:
      flags = MB_ICONQUESTION;
      caption = L"Confirm";
      break;
    case TMsgDlgType::mtCustom:
      caption = Application != nullptr ? Widen(Application->Title()) : L"";
      break;
  }
  const auto has = [buttons](unsigned set) { return (buttons & set) == set; };
  if (has(mbYes | mbNo | mbCancel)) {
    flags |= MB_YESNOCANCEL;
  } else if (has(mbYes | mbNo)) {
    flags |= MB_YESNO;
  } else if (has(mbAbort | mbRetry | mbIgnore)) {
    flags |= MB_ABORTRETRYIGNORE;
  } else if (has(mbRetry | mbCancel)) {
    flags |= MB_RETRYCANCEL;
  } else if (has(mbOK | mbCancel)) {
    flags |= MB_OKCANCEL;
  } else {
    flags |= MB_OK;
  }
  // No owner: the box belongs to the calling thread and holds up nobody else.
  return MessageBoxW(nullptr, Widen(text).c_str(), caption.c_str(), flags);
}
