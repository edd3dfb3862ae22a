// The push button, and the picture button, which draws itself and tells its parent of
// a click as a push button does.
#include "platform/win32/Buttons.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <oleacc.h>

#include "platform/win32/Window.h"

// Both classes make a child window through MakeChild; the system class draws and tracks TButton,
// while TSpeedButton handles its own messages. A press takes the mouse capture and sets tracking_,
// moves switch down_ as the cursor leaves and enters, and a release inside sends the parent
// WM_COMMAND. down_ decides whether Paint draws the button pressed, and SetDown invalidates the
// window when it changes.
HWND TButton::MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                         const Scaler&) {
  return MakeChild(L"Button", BS_PUSHBUTTON, 0, parent, layout, bounds);
}

bool TButton::Intercept(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      focused_ = message == WM_SETFOCUS;
      result = DefSubclassProc(handle_, message, wParam, lParam);
      SendMessageW(handle_, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      return true;
    case BM_SETSTYLE:
      // Whoever asks for a look (the dialog keys' handling among them, which makes the
      // button it leaves or reaches the default), the focus decides it.
      result = DefSubclassProc(
          handle_, message, (wParam & ~BS_TYPEMASK) | (focused_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
          lParam);
      return true;
    default:
      return TWinControl::Intercept(message, wParam, lParam, result);
  }
}

void TSpeedButton::LoadGlyph(int resourceId) {
  glyph_.Reset(static_cast<HBITMAP>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(resourceId),
                                               IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  if (handle_ != nullptr) InvalidateRect(handle_, nullptr, TRUE);
}

HWND TSpeedButton::MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                              const Scaler&) {
  RegisterTargetClass(L"TSpeedButton", reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), nullptr);
  WindowProcTarget* target = this;
  return MakeChild(L"TSpeedButton", 0, 0, parent, layout, bounds, target);
}

AccessibleFacts TSpeedButton::Accessibility() const {
  AccessibleFacts facts = TWinControl::Accessibility();
  facts.role = ROLE_SYSTEM_PUSHBUTTON;
  facts.pressable = true;
  return facts;
}

LRESULT TSpeedButton::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:  // a control never closes: DefWindowProcW would destroy it
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    // Paint covers the whole client area with the frame, so erasing first would only flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
      OnButtonDown(window);
      return 0;
    case WM_MOUSEMOVE:
      if (tracking_) SetDown(CursorInside(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(window, lParam);
      return 0;
    case WM_CAPTURECHANGED:
      OnCaptureLost();
      return 0;
    case BM_CLICK:
      TellClicked(window);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void TSpeedButton::OnButtonDown(HWND window) {
  // Capture keeps the moves and the release coming here when the cursor leaves the button.
  SetCapture(window);
  tracking_ = true;
  SetDown(true);
}

void TSpeedButton::OnButtonUp(HWND window, LPARAM lParam) {
  // The click is settled and tracking_ cleared before ReleaseCapture, which sends
  // WM_CAPTURECHANGED at once and so runs OnCaptureLost; by then that finds nothing left to
  // change.
  const bool click = tracking_ && CursorInside(lParam);
  tracking_ = false;
  SetDown(false);
  ReleaseCapture();
  if (click) TellClicked(window);
}

void TSpeedButton::OnCaptureLost() {
  tracking_ = false;
  SetDown(false);
}

// As a push button does: the parent hears of the click as a BN_CLICKED notification.
void TSpeedButton::TellClicked(HWND window) {
  SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(id_, BN_CLICKED),
               reinterpret_cast<LPARAM>(window));
}

bool TSpeedButton::CursorInside(LPARAM lParam) const {
  RECT client;
  GetClientRect(handle_, &client);
  // The cast to short keeps the sign: with capture held, a point 5 pixels left of the button
  // arrives as 65531 and must read as -5.
  const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  return PtInRect(&client, point) != 0;
}

void TSpeedButton::SetDown(bool down) {
  if (down == down_) return;
  down_ = down;
  InvalidateRect(handle_, nullptr, FALSE);
}

void TSpeedButton::Paint() {
  PaintScope paint(handle_);
  RECT client;
  GetClientRect(handle_, &client);
  DrawFrameControl(paint.Dc(), &client, DFC_BUTTON, DFCS_BUTTONPUSH | (down_ ? DFCS_PUSHED : 0));
  if (!glyph_) return;
  BITMAP info{};
  GetObjectW(glyph_.Get(), sizeof info, &info);
  MemoryDc source(paint.Dc());
  SelectedObject selected(source.Get(), glyph_.Get());
  // The picture's background is the colour of its bottom-left pixel.
  const COLORREF transparent = GetPixel(source.Get(), 0, info.bmHeight - 1);
  const int shift = down_ ? 1 : 0;
  // A 16-pixel picture in a 25-pixel client area starts at (25 - 16) / 2 = 4, or at 5 while down,
  // so it moves with the pressed frame.
  const int x = (client.right - info.bmWidth) / 2 + shift;
  const int y = (client.bottom - info.bmHeight) / 2 + shift;
  TransparentBlt(paint.Dc(), x, y, info.bmWidth, info.bmHeight, source.Get(), 0, 0, info.bmWidth,
                 info.bmHeight, transparent);
}
