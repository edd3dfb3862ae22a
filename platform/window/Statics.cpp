// The label that grows to its text, the group frame of our own, which draws itself,
// and the status bar.
#include "platform/window/Statics.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <string>

#include "platform/system/Handles_win.h"
#include "platform/system/Utf_win.h"
#include "platform/window/Window.h"

HWND TLabel::MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                        const Scaler&) {
  return MakeChild(L"Static", SS_LEFTNOWORDWRAP, 0, parent, layout, bounds);
}

void TLabel::Created() {
  // A label is never narrower or lower than its text: where the font runs wider than
  // the one the layout was made with, the label grows instead of cutting the text off.
  const std::wstring text = Widen(Text());
  WindowDc dc(handle_);
  SelectedObject font(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(handle_, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &extent);
  RECT bounds;
  GetClientRect(handle_, &bounds);
  if (extent.cx > bounds.right || extent.cy > bounds.bottom)
    SetWindowPos(handle_, nullptr, 0, 0, std::max<LONG>(extent.cx, bounds.right),
                 std::max<LONG>(extent.cy, bounds.bottom),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND TStatusBar::MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                            const Scaler&) {
  // Placed by the table, not by the control itself; SBARS_SIZEGRIP left out.
  return MakeChild(STATUSCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN, 0, parent, layout, bounds);
}

void TStatusBar::Created() {
  // An empty text of its own, so that reading it gives "" and not whatever the
  // reader's buffer held.
  SendMessageW(handle_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L""));
}

// ---------------------------------------------------------------------------------

HWND TGroupBox::MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                           const Scaler& scale) {
  captionIndent_ = scale(8);
  RegisterTargetClass(L"TGroupBox", reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), nullptr);
  WindowProcTarget* target = this;
  // A container of its own: it draws the frame beneath its children and lets the
  // dialog keys reach into it (WS_EX_CONTROLPARENT).
  return MakeChild(L"TGroupBox", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, parent, layout, bounds,
                   target);
}

AccessibleFacts TGroupBox::Accessibility() const {
  AccessibleFacts facts = TWinControl::Accessibility();
  facts.role = ROLE_SYSTEM_GROUPING;
  return facts;
}

LRESULT TGroupBox::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The log pane, a multi-line edit in dialog mode, posts WM_CLOSE to its parent on
    // Esc; DefWindowProcW would destroy the frame with the pane in it.
    case WM_CLOSE:
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SETFONT:
      OnSetFont(window, reinterpret_cast<HFONT>(wParam), LOWORD(lParam) != 0);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SETTEXT:
      return OnSetText(window, wParam, lParam);
    // What the children tell their parent belongs to the form.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_NEXTDLGCTL:
    case DM_GETDEFID:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      return SendMessageW(GetParent(window), message, wParam, lParam);
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void TGroupBox::OnSetFont(HWND window, HFONT font, bool redraw) {
  font_ = font;
  if (redraw) InvalidateRect(window, nullptr, TRUE);
}

LRESULT TGroupBox::OnSetText(HWND window, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = DefWindowProcW(window, WM_SETTEXT, wParam, lParam);
  InvalidateRect(window, nullptr, TRUE);
  return result;
}

void TGroupBox::Paint() {
  PaintScope paint(handle_);
  HDC dc = paint.Dc();
  RECT client;
  GetClientRect(handle_, &client);
  SelectedObject selectedFont(
      dc, font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  RECT frame = client;
  frame.top = metrics.tmHeight / 2;
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);

  const int length = GetWindowTextLengthW(handle_);
  if (length <= 0) return;
  std::wstring caption(static_cast<size_t>(length) + 1, L'\0');
  caption.resize(static_cast<size_t>(GetWindowTextW(handle_, caption.data(), length + 1)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
  RECT text{captionIndent_, 0, captionIndent_ + extent.cx + 4, metrics.tmHeight};
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  ExtTextOutW(dc, text.left + 2, 0, ETO_OPAQUE, &text, caption.c_str(),
              static_cast<UINT>(caption.size()), nullptr);
}
