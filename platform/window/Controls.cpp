// What every control has: its window made inside its form's, its text, its click, and
// a file dropped on it.
#include "platform/window/Controls.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "platform/errors/ErrorBox.h"
#include "platform/errors/Exceptions.h"
#include "platform/system/Utf_win.h"
#include "platform/window/Window.h"

namespace {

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

}  // namespace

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
  if (layout.spokenName != nullptr) spokenName_ = Widen(layout.spokenName);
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

bool TWinControl::Intercept(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_GETOBJECT)
    return AnswerGetObject(handle_, wParam, lParam, Accessibility(), result);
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
  if (!path.empty()) dropInto_(Narrow(path));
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
