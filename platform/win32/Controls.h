// The controls of the window layer. Each is a field of its form and gets its window
// when the form is made: system controls set up as the forms need them, and two of
// our own, the picture button and the group frame.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <functional>
#include <string>

#include "platform/win32/Handles.h"
#include "platform/win32/Layout.h"
#include "platform/win32/Window.h"

// The ratio of a form's text height to the 13 pixels its layout was made for.
class Scaler {
 public:
  static constexpr int kDesignTextHeight = 13;
  explicit Scaler(int textHeight) noexcept : textHeight_(textHeight) {}
  int operator()(int pixels) const noexcept {
    return MulDiv(pixels, textHeight_, kDesignTextHeight);
  }

 private:
  int textHeight_;
};

class TEdit;

class TWinControl {
 public:
  TWinControl() = default;
  TWinControl(const TWinControl&) = delete;
  TWinControl& operator=(const TWinControl&) = delete;
  virtual ~TWinControl() = default;

  HWND Handle() const noexcept { return handle_; }
  std::string Text() const;
  void SetText(const std::string& text);

  // Run on a click (buttons and picture buttons only).
  std::function<void()> OnClick;

  // Files dropped on this control put the full path of the first one, in the drop's
  // order, into `field` in place of its text. Only such controls take a drop. Set
  // before the form is made.
  void DropFilesInto(TEdit& field) noexcept { dropInto_ = &field; }

  virtual ControlKind Kind() const noexcept = 0;

 protected:
  // The form makes the controls' windows and passes their notifications on.
  friend class TForm;
  // Makes the control's window inside `parent`, at `bounds` (already scaled).
  void Create(HWND parent, const ComponentLayout& layout, const RECT& bounds, HFONT font,
              const Scaler& scale);
  // A WM_COMMAND notification from the control.
  void Notify(int code);
  virtual HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                          const Scaler& scale) = 0;
  virtual void Created() {}
  // Messages to the control's window, before its own window procedure sees them: true
  // when handled, with `result`. Only for a control that Intercepts().
  virtual bool Intercept(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  virtual bool Intercepts() const noexcept { return dropInto_ != nullptr; }
  // Creates a child window of a system or of our own class.
  HWND MakeChild(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                 const ComponentLayout& layout, const RECT& bounds, void* param = nullptr);
  void Click();

  HWND handle_ = nullptr;
  int id_ = 0;

 private:
  static LRESULT CALLBACK InterceptProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR id, DWORD_PTR control);
  void TakeDrop(HDROP drop);

  TEdit* dropInto_ = nullptr;
};

class TLabel final : public TWinControl {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::Label; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  void Created() override;
};

// A single-line edit field without a length limit of its own.
class TEdit final : public TWinControl {
 public:
  // The field names a file: a text pasted into it (Ctrl+V, Shift+Insert, the context
  // menu) is cut at its first line break, and one path in double quotes, as Explorer's
  // "Copy as path" gives it, loses them. Typed text is left as it is. Set before the
  // form is made.
  void PastePaths() noexcept { pastePaths_ = true; }
  ControlKind Kind() const noexcept override { return ControlKind::Edit; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  void Created() override;
  bool Intercept(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool Intercepts() const noexcept override { return pastePaths_ || TWinControl::Intercepts(); }

 private:
  bool PastePath();

  bool pastePaths_ = false;
};

// A read-only multi-line log: wraps at its width, no scroll bars, no text limit.
class TMemo final : public TWinControl {
 public:
  // Adds one line at the end, ended by CRLF. A selection the user made is kept.
  void AppendLine(const std::string& line);
  ControlKind Kind() const noexcept override { return ControlKind::Memo; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  void Created() override;
};

class TButton final : public TWinControl {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::Button; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
};

// A button that shows a picture only and never takes the focus. The picture's
// bottom-left colour is drawn transparent.
class TSpeedButton final : public TWinControl, private WindowProcTarget {
 public:
  // Loads the picture from the program's bitmap resource `resourceId`.
  void LoadGlyph(int resourceId);
  ControlKind Kind() const noexcept override { return ControlKind::SpeedButton; }

 protected:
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

// A frame with a caption that holds other controls. It draws the frame itself and
// passes its children's notifications on to the form.
class TGroupBox final : public TWinControl, private WindowProcTarget {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::GroupBox; }

 protected:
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
