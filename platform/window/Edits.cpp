// The path fields, with the paste that keeps a path alone, and the log pane.
#include "platform/window/Edits.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/system/Utf_win.h"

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

HWND TEdit::MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                       const Scaler&) {
  return MakeChild(L"Edit", ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, parent, layout, bounds);
}

void TEdit::Created() {
  // 0 lifts the control's own limit to the largest there is.
  SendMessageW(handle_, EM_SETLIMITTEXT, 0, 0);
}

void TEdit::SetPath(const std::string& path) {
  SetText(path);
  const int length = GetWindowTextLengthW(handle_);
  SendMessageW(handle_, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  SendMessageW(handle_, EM_SCROLLCARET, 0, 0);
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
  // The caret stands after the pasted path: in view, so is the path's end.
  SendMessageW(handle_, EM_SCROLLCARET, 0, 0);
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
