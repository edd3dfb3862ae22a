// Windows of our own classes: one static window procedure finds the object by the
// pointer stored at WM_NCCREATE, and no exception goes back into Windows.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

// The window layer's own messages.
enum WindowMessage : UINT {
  kRunCall = WM_APP + 1,       // to a form: wParam kRunCallTag, lParam the call (WindowCall.h)
  kActivateForm = WM_APP + 2,  // to the application window: bring its form up
  kHoldForm = WM_APP + 3,  // to a form: wParam TRUE as a hold of its own begins, FALSE as it ends
};

// A modal box or dialog that the form `owner` runs on its own thread holds the form
// while this object lives: the About box and the file dialogs. Boxes of other threads
// that the form owns leave the form usable (TForm). A null owner holds nothing.
class FormHold {
 public:
  explicit FormHold(HWND owner) noexcept : owner_(owner) {
    if (owner_ != nullptr) SendMessageW(owner_, kHoldForm, TRUE, 0);
  }
  FormHold(const FormHold&) = delete;
  FormHold& operator=(const FormHold&) = delete;
  ~FormHold() {
    if (owner_ != nullptr) SendMessageW(owner_, kHoldForm, FALSE, 0);
  }

 private:
  HWND owner_;
};

// The program's module, which holds the window classes and the resources.
HINSTANCE ProgramInstance() noexcept;

class WindowProcTarget {
 public:
  WindowProcTarget() = default;
  WindowProcTarget(const WindowProcTarget&) = delete;
  WindowProcTarget& operator=(const WindowProcTarget&) = delete;
  virtual ~WindowProcTarget() = default;

  static LRESULT CALLBACK Thunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // After WM_NCDESTROY: the handle is gone and no more messages arrive.
  virtual void WindowGone() noexcept {}
};

// Registers a window class of ours (once) that sends its messages to Thunk.
void RegisterTargetClass(const wchar_t* className, HBRUSH background, HICON icon);

// `what` failed, with the system's error code when it left one: "<what>, error <code>".
std::string WithLastError(const std::string& what);

// Deletes every item of `window`'s system menu but the commands in `keep`.
void KeepSystemMenuItems(HWND window, std::initializer_list<UINT> keep);
