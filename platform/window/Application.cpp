// The application object: the hidden window behind the task-bar button, the forms it
// owns, and the message loop.
#include "platform/window/Application.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <objbase.h>

#include <utility>
#include <vector>

#include "platform/errors/Exceptions.h"
#include "platform/system/Utf_win.h"
#include "platform/window/FaultBox.h"

TApplication* Application = nullptr;

TApplication::TApplication() {
  Application = this;
  InstallFaultBox();
}

TApplication::~TApplication() {
  // Forgotten first, so that the main form going now posts no WM_QUIT
  // (FormWindowGone): an error box shown next would take it and close at once.
  mainForm_.store(nullptr);
  std::vector<OwnedForm> forms = std::move(forms_);
  forms.clear();
  window_.Reset();
  if (apartment_) CoUninitialize();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  // Choosing a file makes its folder the current one; keep that folder out of the
  // places DLLs are loaded from.
  SetDllDirectoryW(L"");
  // A single-threaded apartment for the window's thread: a screen reader's questions to
  // the controls come to it through COM (Accessible.h). Without it they hear the plain
  // proxy.
  apartment_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  HICON icon = LoadIconW(ProgramInstance(), MAKEINTRESOURCEW(kApplicationIconId));
  RegisterTargetClass(L"TApplication", nullptr, icon);

  // The window behind the task-bar button: it has no area of its own, and its menu
  // offers Restore, Minimize and Close for the forms it owns.
  WindowProcTarget* target = this;
  HWND window =
      CreateWindowExW(0, L"TApplication", Widen(title_).c_str(),
                      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS,
                      GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                      nullptr, nullptr, ProgramInstance(), target);
  if (window == nullptr) throw Exception(WithLastError("Cannot create the application window"));
  window_.Reset(window);
  Region empty(CreateRectRgn(0, 0, 0, 0));
  if (SetWindowRgn(window, empty.Get(), FALSE) != 0) empty.Release();  // the window owns it now
  KeepSystemMenuItems(window, {SC_RESTORE, SC_MINIMIZE, SC_CLOSE});
  const int small = GetSystemMetrics(SM_CXSMICON);
  if (HANDLE smallIcon = LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(kApplicationIconId),
                                    IMAGE_ICON, small, small, LR_SHARED))
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
  if (icon != nullptr) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

void TApplication::GiveIcon(HWND form) const noexcept {
  // The picture at its own size, shared: the system keeps it. Only the big icon:
  // Windows draws none in a dialog frame's caption for it.
  if (HANDLE icon = LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(kApplicationIconId), IMAGE_ICON,
                               kApplicationIconSize, kApplicationIconSize, LR_SHARED))
    SendMessageW(form, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  if (Handle() != nullptr) SetWindowTextW(Handle(), Widen(title_).c_str());
}

void TApplication::FormWindowGone(HWND window) noexcept {
  HWND main = window;
  // The main form's end is the program's.
  if (window != nullptr && mainForm_.compare_exchange_strong(main, nullptr)) PostQuitMessage(0);
}

void TApplication::Run() {
  if (MainFormHandle() != nullptr) {
    ShowWindow(Handle(), SW_SHOWNA);
    forms_.front().Get().Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Tab, the accelerators, Enter and Esc for the main form's controls.
      HWND form = MainFormHandle();
      if (form != nullptr && IsDialogMessageW(form, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Running jobs are not waited for: ExitProcess stops every other thread before
  // anything is torn down, so nothing of ours runs on after the window.
  ExitProcess(0);
}

LRESULT TApplication::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      if (!forms_.empty()) forms_.front().Get().Close();
      return 0;
    case WM_SYSCOMMAND:
      return OnSysCommand(window, wParam, lParam);
    case WM_ACTIVATE:
      OnActivate(window, wParam);
      return 0;
    case kActivateForm:
      ActivateForm();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The task-bar button's menu: the forms, and the boxes they own, hide with a minimized
// application and come back with it.
LRESULT TApplication::OnSysCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  HWND form = MainFormHandle();
  switch (wParam & 0xFFF0) {
    case SC_MINIMIZE:
      if (form != nullptr) ShowOwnedPopups(form, FALSE);
      ShowOwnedPopups(window, FALSE);
      return DefWindowProcW(window, WM_SYSCOMMAND, wParam, lParam);
    case SC_RESTORE: {
      const LRESULT result = DefWindowProcW(window, WM_SYSCOMMAND, wParam, lParam);
      ShowOwnedPopups(window, TRUE);
      if (form != nullptr) ShowOwnedPopups(form, TRUE);
      ActivateForm();
      return result;
    }
    default:
      return DefWindowProcW(window, WM_SYSCOMMAND, wParam, lParam);
  }
}

void TApplication::OnActivate(HWND window, WPARAM wParam) {
  // The task-bar button activates this window: pass that on to the form.
  if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0)
    PostMessageW(window, kActivateForm, 0, 0);
}

void TApplication::ActivateForm() {
  if (IsIconic(Handle())) return;
  HWND popup = GetLastActivePopup(Handle());
  if (popup == Handle() || popup == nullptr) popup = MainFormHandle();
  // While a form is held by a modal box of its own, the box is what comes up. A job's
  // box above an enabled form leaves the form to come up.
  if (popup != nullptr && !IsWindowEnabled(popup)) {
    HWND box = GetLastActivePopup(popup);
    if (box != nullptr) popup = box;
  }
  if (popup != nullptr && IsWindowVisible(popup) && IsWindowEnabled(popup))
    SetForegroundWindow(popup);
}
