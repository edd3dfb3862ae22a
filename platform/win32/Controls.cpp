// The controls of the window layer: system controls set up as the forms need them,
// and the two of our own, the picture button and the group frame.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "platform/ErrorBox.h"
#include "platform/Exceptions.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Window.h"

namespace {

// "\n" or "\r" alone becomes "\r\n": an edit control breaks lines only at CRLF.
std::wstring WithCrLf(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r') {
      out += L"\r\n";
      if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else if (c == L'\n') {
      out += L"\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// A drop's files, released with DragFinish: the receiver of WM_DROPFILES frees them.
class DroppedFiles {
 public:
  explicit DroppedFiles(HDROP drop) noexcept : drop_(drop) {}
  DroppedFiles(const DroppedFiles&) = delete;
  DroppedFiles& operator=(const DroppedFiles&) = delete;
  ~DroppedFiles() { DragFinish(drop_); }

  // The full path of the file at `index` in the drop's order; "" if there is none.
  std::wstring Path(UINT index) const {
    const UINT length = DragQueryFileW(drop_, index, nullptr, 0);
    if (length == 0) return {};
    std::wstring path(static_cast<size_t>(length) + 1, L'\0');
    path.resize(DragQueryFileW(drop_, index, path.data(), length + 1));
    return path;
  }

 private:
  HDROP drop_;
};

// The clipboard, open for as long as the object lives.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) noexcept : open_(OpenClipboard(owner) != 0) {}
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  ~OpenClipboardScope() {
    if (open_) CloseClipboard();
  }
  bool IsOpen() const noexcept { return open_; }

 private:
  bool open_;
};

// Global memory locked for as long as the object lives.
class GlobalLockScope {
 public:
  explicit GlobalLockScope(HANDLE memory) noexcept
      : memory_(memory), data_(memory != nullptr ? GlobalLock(memory) : nullptr) {}
  GlobalLockScope(const GlobalLockScope&) = delete;
  GlobalLockScope& operator=(const GlobalLockScope&) = delete;
  ~GlobalLockScope() {
    if (data_ != nullptr) GlobalUnlock(memory_);
  }
  const void* Data() const noexcept { return data_; }

 private:
  HANDLE memory_;
  void* data_;
};

// What a pasted text puts into a path field: its first line, and of a line that is
// one path in double quotes, with no other quote in it, the path alone.
std::wstring PastedPath(std::wstring text) {
  text.resize(std::min(text.find_first_of(L"\r\n"), text.size()));
  if (text.size() > 2 && text.front() == L'"' && text.back() == L'"' &&
      text.find(L'"', 1) == text.size() - 1)
    text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------

std::string TWinControl::Text() const {
  const int length = GetWindowTextLengthW(handle_);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(handle_, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return Narrow(text);
}

void TWinControl::SetText(const std::string& text) {
  SetWindowTextW(handle_, Widen(text).c_str());
}

void TWinControl::Create(HWND parent, const ComponentLayout& layout, const RECT& bounds, HFONT font,
                         const Scaler& scale) {
  if (layout.kind != Kind())
    throw Exception("Component " + std::to_string(layout.id) + " does not match its layout");
  id_ = layout.id;
  handle_ = MakeWindow(parent, layout, bounds, scale);
  if (handle_ == nullptr)
    throw Exception(WithLastError("Cannot create component " + std::to_string(layout.id)));
  SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  Created();
  if (Intercepts() &&
      !SetWindowSubclass(handle_, InterceptProc, 0, reinterpret_cast<DWORD_PTR>(this)))
    throw Exception("Cannot set up component " + std::to_string(layout.id));
  // Only the controls that take a drop show a drop cursor; the rest of the window refuses.
  if (dropInto_ != nullptr) DragAcceptFiles(handle_, TRUE);
}

LRESULT CALLBACK TWinControl::InterceptProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR, DWORD_PTR control) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, InterceptProc, 0);
  try {
    LRESULT result = 0;
    if (reinterpret_cast<TWinControl*>(control)->Intercept(message, wParam, lParam, result))
      return result;
  } catch (...) {
    ShowEscapedError();
    return 0;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

bool TWinControl::Intercept(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  if (message != WM_DROPFILES || dropInto_ == nullptr) return false;
  TakeDrop(reinterpret_cast<HDROP>(wParam));
  result = 0;
  return true;
}

void TWinControl::TakeDrop(HDROP drop) {
  const DroppedFiles files(drop);
  // A folder counts as a file: the job then fails at its open, as for any folder.
  // The current folder stays: only the file dialogs choose it.
  const std::wstring path = files.Path(0);
  if (!path.empty()) dropInto_->SetText(Narrow(path));
}

HWND TWinControl::MakeChild(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                            const ComponentLayout& layout, const RECT& bounds, void* param) {
  style |= WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  if (layout.tabStop) style |= WS_TABSTOP;
  return CreateWindowExW(exStyle, className, Widen(layout.text).c_str(), style, bounds.left,
                         bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)),
                         ProgramInstance(), param);
}

void TWinControl::Notify(int code) {
  if (code == BN_CLICKED) Click();
}

void TWinControl::Click() {
  if (OnClick) OnClick();
}

// ---------------------------------------------------------------------------------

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

HWND TEdit::MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                       const Scaler&) {
  return MakeChild(L"Edit", ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, parent, layout, bounds);
}

void TEdit::Created() {
  // 0 lifts the control's own limit to the largest there is.
  SendMessageW(handle_, EM_SETLIMITTEXT, 0, 0);
}

bool TEdit::Intercept(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Ctrl+V and the context menu's Paste come as WM_PASTE; Shift+Insert the edit
  // control pastes by itself.
  const bool shiftInsert = message == WM_KEYDOWN && wParam == VK_INSERT &&
                           (GetKeyState(VK_SHIFT) & 0x8000) && !(GetKeyState(VK_CONTROL) & 0x8000);
  if ((message == WM_PASTE || shiftInsert) && pastePaths_ && PastePath()) {
    result = 0;
    return true;
  }
  return TWinControl::Intercept(message, wParam, lParam, result);
}

bool TEdit::PastePath() {
  std::wstring text;
  {
    const OpenClipboardScope clipboard(handle_);
    if (!clipboard.IsOpen()) return false;
    const GlobalLockScope data(GetClipboardData(CF_UNICODETEXT));
    if (data.Data() == nullptr) return false;  // no text: the field pastes nothing either
    text = static_cast<const wchar_t*>(data.Data());
  }
  const std::wstring path = PastedPath(std::move(text));
  // As the field's own paste does: in place of the selection, and undoable.
  SendMessageW(handle_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
  return true;
}

HWND TMemo::MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                       const Scaler&) {
  // No ES_AUTOHSCROLL, so lines wrap. ES_AUTOVSCROLL even without scroll bars: without
  // it the control refuses lines below its last visible one.
  return MakeChild(L"Edit", ES_LEFT | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, WS_EX_CLIENTEDGE,
                   parent, layout, bounds);
}

void TMemo::Created() {
  // The default limit of a multi-line edit (30000 characters) would silently cut the
  // log of a long session.
  SendMessageW(handle_, EM_SETLIMITTEXT, 0, 0);
}

void TMemo::AppendLine(const std::string& line) {
  const std::wstring text = WithCrLf(Widen(line)) + L"\r\n";
  DWORD selStart = 0;
  DWORD selEnd = 0;
  SendMessageW(handle_, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
               reinterpret_cast<LPARAM>(&selEnd));
  const int length = GetWindowTextLengthW(handle_);
  SendMessageW(handle_, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  SendMessageW(handle_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  // Someone selecting text to copy it keeps the selection while lines arrive.
  if (selStart != selEnd)
    SendMessageW(handle_, EM_SETSEL, static_cast<WPARAM>(selStart), static_cast<LPARAM>(selEnd));
}

HWND TButton::MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                         const Scaler&) {
  return MakeChild(L"Button", BS_PUSHBUTTON, 0, parent, layout, bounds);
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
  DrawFrameControl(paint.Dc(), &client, DFC_BUTTON, DFCS_BUTTONPUSH | (down_ ? DFCS_PUSHED : 0));
  if (!glyph_) return;
  BITMAP info{};
  GetObjectW(glyph_.Get(), sizeof info, &info);
  MemoryDc source(paint.Dc());
  SelectedObject selected(source.Get(), glyph_.Get());
  // The picture's background is the colour of its bottom-left pixel.
  const COLORREF transparent = GetPixel(source.Get(), 0, info.bmHeight - 1);
  const int shift = down_ ? 1 : 0;
  const int x = (client.right - info.bmWidth) / 2 + shift;
  const int y = (client.bottom - info.bmHeight) / 2 + shift;
  TransparentBlt(paint.Dc(), x, y, info.bmWidth, info.bmHeight, source.Get(), 0, 0, info.bmWidth,
                 info.bmHeight, transparent);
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
