// The window procedure of our own window classes, and what sets such windows up.
#include "platform/window/Window.h"

#include <algorithm>
#include <exception>

#include "platform/errors/ErrorBox.h"
#include "platform/errors/Exceptions.h"
#include "platform/system/Utf_win.h"

HINSTANCE ProgramInstance() noexcept {
  return GetModuleHandleW(nullptr);
}

LRESULT CALLBACK WindowProcTarget::Thunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* target = reinterpret_cast<WindowProcTarget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    target =
        static_cast<WindowProcTarget*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target));
  }
  // Some messages, such as WM_GETMINMAXINFO, can arrive ahead of WM_NCCREATE, when no target is
  // stored yet; they get the default handling.
  if (target == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = 0;
  // Nothing may unwind into Windows: an error in a handler is shown and the message
  // counts as handled.
  try {
    result = target->HandleMessage(window, message, wParam, lParam);
  } catch (...) {
    ShowEscapedError();
  }
  // The handler sees this last message first, with its handle still set. Only then is the pointer
  // cleared and WindowGone called, where a target may forget the handle.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    target->WindowGone();
  }
  return result;
}

void RegisterTargetClass(const wchar_t* className, HBRUSH background, HICON icon) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // A name already registered returns here, so each group frame can call this as it is made. The
  // background and icon of the first call stay.
  if (GetClassInfoExW(ProgramInstance(), className, &existing)) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcTarget::Thunk;
  windowClass.hInstance = ProgramInstance();
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = background;
  windowClass.hIcon = icon;
  windowClass.lpszClassName = className;
  if (RegisterClassExW(&windowClass) == 0)
    throw Exception("Cannot register the window class " + Narrow(className));
}

std::string WithLastError(const std::string& what) {
  const DWORD error = GetLastError();
  return error == 0 ? what : what + ", error " + std::to_string(error);
}

void KeepSystemMenuItems(HWND window, std::initializer_list<UINT> keep) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return;
  // From the last item back, because a deletion shifts only the items after it, which have been
  // looked at already.
  for (int position = GetMenuItemCount(menu) - 1; position >= 0; --position) {
    // Windows uses the low four bits itself, so 0xF063 counts as 0xF060, SC_CLOSE. A separator has
    // ID 0 and a submenu gives 0xFFF0 here: both go unless `keep` lists those values.
    const UINT command = GetMenuItemID(menu, position) & 0xFFF0;
    if (std::find(keep.begin(), keep.end(), command) == keep.end())
      DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
  }
}
