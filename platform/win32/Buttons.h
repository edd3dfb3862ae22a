// The buttons: the push button, and the picture button of our own.
#pragma once

#include <windows.h>

#include "platform/win32/Controls.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Layout.h"
#include "platform/win32/Window.h"

// A push button, drawn as the default button while it has the focus and only then: the
// form has no default button of its own, so Enter presses only the focused one.
class TButton final : public TWinControl {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::Button; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  bool Intercept(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool Intercepts() const noexcept override { return true; }

 private:
  bool focused_ = false;
};

// A button that shows a picture only and never takes the focus. The picture's
// bottom-left colour is drawn transparent.
class TSpeedButton final : public TWinControl, private WindowProcTarget {
 public:
  // Loads the picture from the program's bitmap resource `resourceId`.
  void LoadGlyph(int resourceId);
  ControlKind Kind() const noexcept override { return ControlKind::SpeedButton; }

 protected:
  // A push button to a screen reader, pressed by its default action.
  AccessibleFacts Accessibility() const override;
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone() noexcept override { handle_ = nullptr; }

 private:
  void OnButtonDown(HWND window);
  void OnButtonUp(HWND window, LPARAM lParam);
  void OnCaptureLost();
  void TellClicked(HWND window);
  void Paint();
  void SetDown(bool down);
  bool CursorInside(LPARAM lParam) const;

  Bitmap glyph_;
  bool tracking_ = false;
  bool down_ = false;
};
