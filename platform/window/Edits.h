// The edit controls: the path fields and the log pane.
#pragma once

#include <windows.h>

#include <string>

#include "platform/window/Controls.h"
#include "platform/window/Layout.h"

// A single-line edit field without a length limit of its own.
class TEdit final : public TWinControl {
 public:
  // The field names a file: a text pasted into it (Ctrl+V, Shift+Insert, the context
  // menu) is cut at its first line break, and one path in double quotes, as Explorer's
  // "Copy as path" gives it, loses them. Typed text is left as it is. Set before the
  // form is made.
  void PastePaths() noexcept { pastePaths_ = true; }
  // Puts a path in place of the text with the caret at its end and the end in view: a
  // path longer than the field shows the file's name, not the start of its folders.
  void SetPath(const std::string& path);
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
