// What a screen reader hears of a control: Windows' own proxy for it (oleacc's
// standard client object), with the name, role and default action put right where the
// proxy cannot know them, as for a control of our own class.
#pragma once

#include <windows.h>

#include <string>

struct AccessibleFacts {
  std::wstring name;       // empty: the proxy's own (the control's text, an edit's label)
  long role = 0;           // 0: the proxy's own; else a ROLE_SYSTEM_ value
  bool pressable = false;  // its default action, "Press", is a click (BM_CLICK)
  bool focusable = true;   // false: never said to take the focus, whatever the proxy says

  bool Any() const noexcept { return !name.empty() || role != 0 || pressable || !focusable; }
};

// Answers a WM_GETOBJECT sent to `window` for its client object with the proxy and
// `facts`: true, with the message's `result`. False for any other object, or when
// the proxy cannot be had: the window answers as it would have (by its own window
// procedure), and the reader gets the plain proxy.
bool AnswerGetObject(HWND window, WPARAM wParam, LPARAM lParam, const AccessibleFacts& facts,
                     LRESULT& result);
