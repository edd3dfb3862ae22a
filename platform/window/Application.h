// The application: a hidden window that carries the title and the task-bar button
// (Restore, Minimize, Close) and owns the forms, and the message loop.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/system/Handles_win.h"
#include "platform/window/Form.h"
#include "platform/window/Window.h"

class TApplication final : private WindowProcTarget {
 public:
  TApplication();
  ~TApplication() override;

  void Initialize();
  void SetTitle(const std::string& title);
  const std::string& Title() const noexcept { return title_; }
  HWND Handle() const noexcept { return window_.Get(); }
  // The main form's window, null before it is made and once it is gone. Safe on any
  // thread.
  HWND MainFormHandle() const noexcept { return mainForm_.load(); }

  // Makes a form and its window, owned by the application; the first one is the main
  // form. A form whose window cannot be made is gone again when this throws.
  template <class T>
  void CreateForm(T*& reference) {
    OwnedForm form = OwnedForm::Make<T>(Handle(), [this](HWND window) { FormWindowGone(window); });
    forms_.push_back(std::move(form));
    if (forms_.size() == 1) {
      mainForm_.store(forms_.front().Get().Handle());
      GiveIcon(forms_.front().Get().Handle());
    }
    reference = &static_cast<T&>(forms_.back().Get());
  }
  // Shows the main form and runs the message loop until it is closed; then ends the
  // process with status 0, so that running jobs end with it. Does not return.
  [[noreturn]] void Run();

 private:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone() noexcept override { window_.Forget(); }
  // A form's window is being destroyed: when it is the main form's, the main form is
  // forgotten and the message loop ends.
  void FormWindowGone(HWND window) noexcept;
  // The program's icon as the main form's big icon: a window manager's panel shows it.
  void GiveIcon(HWND form) const noexcept;
  LRESULT OnSysCommand(HWND window, WPARAM wParam, LPARAM lParam);
  void OnActivate(HWND window, WPARAM wParam);
  void ActivateForm();

  std::string title_;
  OwnedWindow window_;
  std::vector<OwnedForm> forms_;
  std::atomic<HWND> mainForm_{nullptr};
  bool apartment_ = false;  // COM initialised on this thread by Initialize
};

// The program's icon: the icon resource with this id. The task-bar button shows it.
constexpr int kApplicationIconId = 1;
constexpr int kApplicationIconSize = 48;  // its one picture, 48 x 48 pixels

// The one application object, made by the main block.
extern TApplication* Application;
