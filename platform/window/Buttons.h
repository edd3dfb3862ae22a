// The buttons: the push button, and the picture button of our own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/system/Handles_win.h"
#include "platform/window/Controls.h"
#include "platform/window/Layout.h"
#include "platform/window/Window.h"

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

// One of a picture button's pictures: the program's bitmap resource drawn at a scale
// of the window, in percent of its layout's size.
struct GlyphPicture {
  int percent;
  int resourceId;
};

// A button that shows a picture only and never takes the focus. The picture's
// bottom-left colour is drawn transparent, and its black in the system's button-text
// colour, read as it paints: its outline shows on any button face.
class TSpeedButton final : public TWinControl, private WindowProcTarget {
 public:
  // The pictures to choose from, one for each scale: the one nearest the window's
  // scale is loaded as the button is made. Set before the form is made.
  void SetGlyphs(std::vector<GlyphPicture> pictures) { pictures_ = std::move(pictures); }
  ControlKind Kind() const noexcept override { return ControlKind::SpeedButton; }

 protected:
  // A push button to a screen reader, pressed by its default action, that takes no
  // focus.
  AccessibleFacts Accessibility() const override;
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone() noexcept override { handle_ = nullptr; }

 private:
  // A picture's pixels, 0x00RRGGBB row by row from the top.
  struct Glyph {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
  };

  void LoadGlyph(int resourceId);
  void OnButtonDown(HWND window);
  void OnButtonUp(HWND window, LPARAM lParam);
  void OnCaptureLost();
  void TellClicked(HWND window);
  void Paint();
  void SetDown(bool down);
  bool CursorInside(LPARAM lParam) const;

  std::vector<GlyphPicture> pictures_;
  Glyph glyph_;
  bool tracking_ = false;
  bool down_ = false;
};
