// What every control of the window layer is: a field of its form that gets its window
// when the form is made (TWinControl), with its text, its click and the drop of a file
// from Explorer. The controls themselves are in Buttons.h, Edits.h and Statics.h.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/window/Accessible.h"
#include "platform/window/Layout.h"

// The ratio of a form's text height to the 13 pixels its layout was made for.
class Scaler {
 public:
  static constexpr int kDesignTextHeight = 13;
  explicit Scaler(int textHeight) noexcept : textHeight_(textHeight) {}
  int operator()(int pixels) const noexcept {
    return MulDiv(pixels, textHeight_, kDesignTextHeight);
  }
  // The scale in percent of the layout's size.
  int Percent() const noexcept { return MulDiv(100, textHeight_, kDesignTextHeight); }

 private:
  int textHeight_;
};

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

  // Files dropped on this control give the full path of the first one, in the drop's
  // order, to `takePath` (a path field's SetPath). Only such controls take a drop. Set
  // before the form is made.
  void DropFilesInto(std::function<void(const std::string&)> takePath) noexcept {
    dropInto_ = std::move(takePath);
  }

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
  virtual bool Intercepts() const noexcept { return dropInto_ != nullptr || Accessibility().Any(); }
  // What a screen reader is told beyond what Windows' proxy knows of the control: by
  // default the spoken name of its layout, if it has one.
  virtual AccessibleFacts Accessibility() const { return {spokenName_, 0, false}; }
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

  std::function<void(const std::string&)> dropInto_;
  std::wstring spokenName_;
};
