// A form: a top-level window built from a layout table, with its controls, the
// dialog keys and the first focus.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/system/Handles_win.h"
#include "platform/window/Controls.h"
#include "platform/window/Layout.h"
#include "platform/window/Window.h"

// Called as a form's window is destroyed, after the form's own FormDestroy, with that
// window: the form's owner learns that it is gone (the application ends its message
// loop when it is the main form's).
using FormGoneCallback = std::function<void(HWND window)>;

// A form's window is made by its OwnedForm (below), once the whole form exists, and
// destroyed by the user's close or at the latest by the OwnedForm, while the form
// still exists: a derived form owes its base nothing in its constructor or destructor.
class TForm : protected WindowProcTarget {
 public:
  HWND Handle() const noexcept { return window_.Get(); }
  // Centres the form on the screen, shows it and gives the first focus.
  void Show();
  void Close();

 protected:
  struct Placement {
    const ComponentLayout* layout;
    TWinControl* control;
  };
  explicit TForm(const FormLayout& layout);
  // The components the window is made with; a derived form names them in its
  // constructor. Siblings are made in tab order, so that the tab cycle follows the table.
  void PlaceComponents(std::vector<Placement> components);
  // Once the window and its components exist.
  virtual void FormCreate() {}
  // WM_DESTROY: the last moment the controls still have their windows.
  virtual void FormDestroy() {}

  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone() noexcept override;

 private:
  friend class OwnedForm;
  // Creates the window and its components, scaled, as a window owned by `owner`.
  void CreateHandle(HWND owner);
  // Destroys the window and with it its controls' windows.
  void DestroyHandle() noexcept;

  void PutLabelsBeforeTheirControls();
  TWinControl* FindControl(HWND control) const;
  TWinControl* FindControl(int id) const;
  void OnCommand(WPARAM wParam, LPARAM lParam);
  void OnNextControl(WPARAM wParam, LPARAM lParam);
  void OnActivate(WPARAM wParam);
  void OnRaiseBoxesTimer();
  void OnEnable(bool enabled);
  void OnHold(bool begins);
  void OnSetFocus();
  void OnSystemChange(UINT message, WPARAM wParam, LPARAM lParam);
  void OnDestroy(HWND window);
  LRESULT OnControlColour(UINT message, HDC dc, HWND control);
  void PressFocusedButton();

  const FormLayout& layout_;
  FormGoneCallback windowGone_;
  OwnedWindow window_;
  Font font_;
  std::vector<Placement> components_;
  HWND lastFocus_ = nullptr;
  int holds_ = 0;  // modal boxes and dialogs of the form's own thread now shown (FormHold)
  int raiseBoxesTicks_ = 0;  // ticks left of the timer that puts its boxes back above it
};

// Owns a form and its window. The window is made once the whole form exists and is
// destroyed while the form still does, on every path (a creation that fails half-way
// included), so that no message of the window or of a control of it reaches an object
// already gone.
class OwnedForm {
 public:
  // Makes a T and its window, owned by `owner`, which hears of the window's end through
  // `windowGone`.
  template <class T>
  static OwnedForm Make(HWND owner, FormGoneCallback windowGone) {
    OwnedForm owned(std::make_unique<T>());
    owned.form_->windowGone_ = std::move(windowGone);
    owned.form_->CreateHandle(owner);
    return owned;
  }
  OwnedForm(OwnedForm&& other) noexcept = default;
  OwnedForm& operator=(OwnedForm&&) = delete;
  ~OwnedForm() {
    if (form_) form_->DestroyHandle();
  }

  TForm& Get() const noexcept { return *form_; }

 private:
  explicit OwnedForm(std::unique_ptr<TForm> form) noexcept : form_(std::move(form)) {}

  std::unique_ptr<TForm> form_;
};
