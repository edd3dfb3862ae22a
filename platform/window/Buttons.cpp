// The push button, and the picture button, which draws itself and tells its parent of
// a click as a push button does.
#include "platform/window/Buttons.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <oleacc.h>

#include <cstdlib>
#include <utility>

#include "platform/window/Window.h"

namespace {

// A 32-bit picture, top row first, as GetDIBits and CreateDIBSection take it.
BITMAPINFO TopDownPixels(int width, int height) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  return format;
}

}  // namespace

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
      // The look is asked for; the case below makes it the focus's.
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
  const Bitmap bitmap(static_cast<HBITMAP>(LoadImageW(
      ProgramInstance(), MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  BITMAP info{};
  if (!bitmap || GetObjectW(bitmap.Get(), sizeof info, &info) == 0) return;
  Glyph glyph;
  glyph.width = info.bmWidth;
  glyph.height = info.bmHeight;
  glyph.pixels.resize(static_cast<size_t>(glyph.width) * glyph.height);
  BITMAPINFO format = TopDownPixels(glyph.width, glyph.height);
  const WindowDc screen(nullptr);
  if (GetDIBits(screen.Get(), bitmap.Get(), 0, static_cast<UINT>(glyph.height), glyph.pixels.data(),
                &format, DIB_RGB_COLORS) != glyph.height)
    return;
  for (uint32_t& pixel : glyph.pixels) pixel &= 0xFFFFFF;
  glyph_ = std::move(glyph);
}

HWND TSpeedButton::MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                              const Scaler& scale) {
  // The picture made for the scale nearest the layout's.
  const GlyphPicture* nearest = nullptr;
  for (const GlyphPicture& picture : pictures_)
    if (nearest == nullptr ||
        std::abs(picture.percent - scale.Percent()) < std::abs(nearest->percent - scale.Percent()))
      nearest = &picture;
  if (nearest != nullptr) LoadGlyph(nearest->resourceId);
  RegisterTargetClass(L"TSpeedButton", reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), nullptr);
  WindowProcTarget* target = this;
  return MakeChild(L"TSpeedButton", 0, 0, parent, layout, bounds, target);
}

AccessibleFacts TSpeedButton::Accessibility() const {
  AccessibleFacts facts = TWinControl::Accessibility();
  facts.role = ROLE_SYSTEM_PUSHBUTTON;
  facts.pressable = true;
  facts.focusable = false;
  return facts;
}

LRESULT TSpeedButton::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:  // a control never closes: DefWindowProcW would destroy it
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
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
  SetCapture(window);
  tracking_ = true;
  SetDown(true);
}

void TSpeedButton::OnButtonUp(HWND window, LPARAM lParam) {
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
  const int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) return;
  // Drawn off the screen and shown at once: the face, then the picture's pixels over
  // it, read and coloured by hand, with no blending call of any library.
  BITMAPINFO format = TopDownPixels(width, height);
  void* bits = nullptr;
  const Bitmap canvas(CreateDIBSection(paint.Dc(), &format, DIB_RGB_COLORS, &bits, nullptr, 0));
  const MemoryDc memory(paint.Dc());
  if (!canvas || bits == nullptr || memory.Get() == nullptr) return;
  const SelectedObject selected(memory.Get(), canvas.Get());
  DrawFrameControl(memory.Get(), &client, DFC_BUTTON, DFCS_BUTTONPUSH | (down_ ? DFCS_PUSHED : 0));
  GdiFlush();

  if (!glyph_.pixels.empty()) {
    // The background is the colour of the bottom-left pixel; black is the outline.
    const uint32_t transparent =
        glyph_.pixels[static_cast<size_t>(glyph_.height - 1) * glyph_.width];
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    const uint32_t outline = (static_cast<uint32_t>(GetRValue(text)) << 16) |
                             (static_cast<uint32_t>(GetGValue(text)) << 8) | GetBValue(text);
    const int shift = down_ ? 1 : 0;
    const int left = (width - glyph_.width) / 2 + shift;
    const int top = (height - glyph_.height) / 2 + shift;
    auto* target = static_cast<uint32_t*>(bits);
    for (int y = 0; y < glyph_.height; ++y) {
      if (top + y < 0 || top + y >= height) continue;
      for (int x = 0; x < glyph_.width; ++x) {
        if (left + x < 0 || left + x >= width) continue;
        const uint32_t pixel = glyph_.pixels[static_cast<size_t>(y) * glyph_.width + x];
        if (pixel == transparent) continue;
        target[static_cast<size_t>(top + y) * width + left + x] = pixel == 0 ? outline : pixel;
      }
    }
  }
  BitBlt(paint.Dc(), 0, 0, width, height, memory.Get(), 0, 0, SRCCOPY);
}
