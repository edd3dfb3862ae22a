// A form: a top-level window built from a layout table, with its controls, the
// dialog keys and the first focus.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/Layout.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Window.h"

class TForm : protected WindowProcTarget {
 public:
  explicit TForm(const FormLayout& layout);
  ~TForm() override;

  HWND Handle() const noexcept { return window_.Get(); }
  // Centres the form on the screen, shows it and gives the first focus.
  void Show();
  void Close();

 protected:
  struct Placement {
    const ComponentLayout* layout;
    TWinControl* control;
  };
  // Creates the window and its components, scaled, as a window owned by `owner`.
  // Siblings are made in tab order, so that the tab cycle follows the table.
  void CreateFromLayout(HWND owner, const std::vector<Placement>& components);
  // WM_DESTROY: the last moment the controls still have their windows.
  virtual void FormDestroy() {}
  // Destroys the window and its controls. A derived form calls it first thing in its
  // destructor, while its control fields still exist.
  void DestroyHandle() noexcept;

  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone() noexcept override;

 private:
  TWinControl* FindControl(HWND control) const;
  TWinControl* FindControl(int id) const;
  void OnCommand(WPARAM wParam, LPARAM lParam);
  void OnNextControl(WPARAM wParam, LPARAM lParam);
  void OnActivate(WPARAM wParam);
  void OnSetFocus();
  void OnDestroy(HWND window);
  LRESULT OnControlColour(UINT message, HDC dc, HWND control);
  void PressFocusedButton();
  void TrimSystemMenu();

  const FormLayout& layout_;
  OwnedWindow window_;
  Font font_;
  std::vector<Placement> components_;
  HWND lastFocus_ = nullptr;
};
