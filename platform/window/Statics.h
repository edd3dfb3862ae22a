// The controls that show text and take no input: the label, the group frame that
// holds other controls, and the status bar.
#pragma once

#include <windows.h>

#include "platform/window/Controls.h"
#include "platform/window/Layout.h"
#include "platform/window/Window.h"

// One line of text, never cut off: it grows to its text where the font runs wider.
class TLabel final : public TWinControl {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::Label; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  void Created() override;
};

// A frame with a caption that holds other controls. It draws the frame itself and
// passes its children's notifications on to the form.
class TGroupBox final : public TWinControl, private WindowProcTarget {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::GroupBox; }

 protected:
  // A grouping to a screen reader, named by its caption.
  AccessibleFacts Accessibility() const override;
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone() noexcept override { handle_ = nullptr; }

 private:
  void OnSetFont(HWND window, HFONT font, bool redraw);
  LRESULT OnSetText(HWND window, WPARAM wParam, LPARAM lParam);
  void Paint();

  HFONT font_ = nullptr;  // the form's, not ours
  int captionIndent_ = 8;
};

// A status bar with no panels and no size grip.
class TStatusBar final : public TWinControl {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::StatusBar; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  void Created() override;
};
