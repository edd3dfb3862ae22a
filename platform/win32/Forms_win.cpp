// The application object, forms, file dialogs, message boxes and the call that
// carries a job's request to the window's thread.
#include <windows.h>
// After windows.h, which they need.
#include <cderr.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <initializer_list>

#include "platform/ErrorBox.h"
#include "platform/Exceptions.h"
#include "platform/Forms.h"
#include "platform/win32/Utf.h"

TApplication* Application = nullptr;

namespace {

// The window layer's own messages.
enum AppMessage : UINT {
  kRunCall = WM_APP + 1,       // wParam kRunCallTag, lParam a WindowCall*
  kActivateForm = WM_APP + 2,  // to the application window: bring its form up
};
// Marks our own kRunCall, so a stray WM_APP message from elsewhere is not taken for one.
constexpr WPARAM kRunCallTag = 0x50616C76;

struct WindowCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  bool done = false;
};

// Room for long paths in the file dialogs.
constexpr DWORD kPathBufferLength = 32768;

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

// Deletes every item of `window`'s system menu but the commands in `keep`.
void KeepSystemMenuItems(HWND window, std::initializer_list<UINT> keep) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return;
  for (int position = GetMenuItemCount(menu) - 1; position >= 0; --position) {
    const UINT command = GetMenuItemID(menu, position) & 0xFFF0;
    if (std::find(keep.begin(), keep.end(), command) == keep.end())
      DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
  }
}

void ShowUnexpected(const std::exception& error) {
  if (const auto* known = dynamic_cast<const Exception*>(&error)) {
    ShowErrorBox(*known);
  } else {
    ShowErrorBox(Exception(error.what()));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------

LRESULT CALLBACK WindowProcTarget::Thunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* target = reinterpret_cast<WindowProcTarget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    target =
        static_cast<WindowProcTarget*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target));
  }
  if (target == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = 0;
  // Nothing may unwind into Windows: an error in a handler is shown and the message
  // counts as handled.
  try {
    result = target->HandleMessage(window, message, wParam, lParam);
  } catch (const std::exception& error) {
    ShowUnexpected(error);
  } catch (...) {
    ShowErrorBox(Exception("Unknown error"));
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    target->WindowGone();
  }
  return result;
}

void RegisterTargetClass(const wchar_t* className, HBRUSH background, HICON icon) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(Instance(), className, &existing)) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcTarget::Thunk;
  windowClass.hInstance = Instance();
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = background;
  windowClass.hIcon = icon;
  windowClass.lpszClassName = className;
  if (RegisterClassExW(&windowClass) == 0)
    throw Exception("Cannot register the window class " + Narrow(className));
}

bool RunOnWindowThread(HWND window, const std::function<void()>& call) {
  if (window == nullptr) return false;
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    call();
    return true;
  }
  WindowCall request{&call, nullptr, false};
  // A sent message is served also inside a modal box's or a file dialog's loop. A
  // window that is gone fails the send and leaves `done` false.
  SendMessageW(window, kRunCall, kRunCallTag, reinterpret_cast<LPARAM>(&request));
  if (request.error) std::rethrow_exception(request.error);
  return request.done;
}

// ---------------------------------------------------------------------------------

TForm::TForm(const FormLayout& layout) : layout_(layout) {}

TForm::~TForm() {
  DestroyHandle();
}

void TForm::DestroyHandle() noexcept {
  window_.Reset();
}

void TForm::CreateFromLayout(HWND owner, const std::vector<Placement>& components) {
  const std::wstring className = Widen(layout_.className);
  RegisterTargetClass(className.c_str(), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), nullptr);

  // The layout is for a text height of 13 at 96 DPI: make the font at the screen's
  // DPI, measure it, and scale everything by what it measures.
  WindowDc screen(nullptr);
  const int dpi = GetDeviceCaps(screen.Get(), LOGPIXELSY);
  font_.Reset(CreateFontW(MulDiv(layout_.fontHeight, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                          FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                          Widen(layout_.fontName).c_str()));
  if (!font_) throw Exception("Cannot create the font " + std::string(layout_.fontName));
  TEXTMETRICW metrics{};
  {
    SelectedObject selected(screen.Get(), font_.Get());
    GetTextMetricsW(screen.Get(), &metrics);
  }
  const Scaler scale(metrics.tmHeight > 0 ? metrics.tmHeight : Scaler::kDesignTextHeight);

  // A fixed dialog frame: caption, close box, no icon, no sizing, no min/max box.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame{0, 0, scale(layout_.clientWidth), scale(layout_.clientHeight)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  WindowProcTarget* target = this;
  HWND window = CreateWindowExW(exStyle, className.c_str(), Widen(layout_.caption).c_str(), style,
                                CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                frame.bottom - frame.top, owner, nullptr, Instance(), target);
  if (window == nullptr)
    throw Exception("Cannot create the window " + std::string(layout_.className) + ", error " +
                    std::to_string(GetLastError()));
  window_.Reset(window);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
  KeepSystemMenuItems(window, {SC_MOVE, SC_CLOSE});

  // Containers before what they hold; within one parent, tab order first, so that the
  // siblings' order (which the dialog keys follow) is the tab cycle.
  components_ = components;
  const auto rank = [](const Placement& placement) {
    const ComponentLayout& layout = *placement.layout;
    return std::make_pair(layout.parentId == kOnForm ? 0 : 1,
                          layout.tabOrder == kNoTabOrder ? INT_MAX : layout.tabOrder);
  };
  std::stable_sort(components_.begin(), components_.end(),
                   [&](const Placement& a, const Placement& b) { return rank(a) < rank(b); });
  for (const Placement& placement : components_) {
    const ComponentLayout& layout = *placement.layout;
    HWND parent = window;
    if (layout.parentId != kOnForm) {
      TWinControl* container = FindControl(layout.parentId);
      if (container == nullptr || container->Handle() == nullptr)
        throw Exception("Component " + std::to_string(layout.id) + " has no parent");
      parent = container->Handle();
    }
    // The edges are scaled, so that controls that meet or overlap at 96 DPI still do.
    const Bounds& b = layout.bounds;
    const RECT bounds{scale(b.left), scale(b.top), scale(b.left + b.width),
                      scale(b.top + b.height)};
    placement.control->Create(parent, layout, bounds, font_.Get(), scale);
  }
  if (TWinControl* focused = FindControl(layout_.focusedId)) lastFocus_ = focused->Handle();
}

void TForm::Show() {
  HWND window = Handle();
  RECT frame;
  GetWindowRect(window, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  SetForegroundWindow(window);
  if (lastFocus_ != nullptr) SetFocus(lastFocus_);
}

void TForm::Close() {
  if (Handle() != nullptr) SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

TWinControl* TForm::FindControl(HWND control) const {
  if (control == nullptr) return nullptr;
  for (const Placement& placement : components_)
    if (placement.control->Handle() == control) return placement.control;
  return nullptr;
}

TWinControl* TForm::FindControl(int id) const {
  for (const Placement& placement : components_)
    if (placement.layout->id == id) return placement.control;
  return nullptr;
}

LRESULT TForm::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(wParam, lParam);
      return 0;
    case WM_NEXTDLGCTL:
      OnNextControl(wParam, lParam);
      return 0;
    case DM_GETDEFID:
      return 0;  // no default button: Enter in a field presses nothing
    case WM_ACTIVATE:
      OnActivate(wParam);
      return 0;
    case WM_SETFOCUS:
      if (lastFocus_ != nullptr && IsWindow(lastFocus_)) SetFocus(lastFocus_);
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      return OnControlColour(message, reinterpret_cast<HDC>(wParam),
                             reinterpret_cast<HWND>(lParam));
    case WM_DESTROY:
      FormDestroy();
      if (Application != nullptr && Application->MainFormHandle() == window) PostQuitMessage(0);
      return 0;
    case kRunCall:
      if (wParam == kRunCallTag && lParam != 0) {
        auto& request = *reinterpret_cast<WindowCall*>(lParam);
        try {
          (*request.call)();
        } catch (...) {
          request.error = std::current_exception();
        }
        request.done = true;
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void TForm::WindowGone() noexcept {
  window_.Forget();
  lastFocus_ = nullptr;
  for (const Placement& placement : components_) placement.control->handle_ = nullptr;
}

void TForm::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  // IsDialogMessageW turns Enter into IDOK and Esc into IDCANCEL. The form has no
  // default or cancel button: Enter presses only a focused push button, Esc nothing.
  if (id == IDOK) {
    PressFocusedButton();
  } else if (id != IDCANCEL && lParam != 0) {
    if (TWinControl* control = FindControl(id)) control->Notify(HIWORD(wParam));
  }
}

void TForm::PressFocusedButton() {
  HWND focus = GetFocus();
  TWinControl* control = FindControl(focus);
  if (control != nullptr && control->Kind() == ControlKind::Button)
    SendMessageW(focus, BM_CLICK, 0, 0);
}

void TForm::OnNextControl(WPARAM wParam, LPARAM lParam) {
  HWND window = Handle();
  HWND next = nullptr;
  if (LOWORD(lParam) != 0) {
    next = reinterpret_cast<HWND>(wParam);
  } else {
    HWND focus = GetFocus();
    if (focus != nullptr && !IsChild(window, focus)) focus = nullptr;
    next = GetNextDlgTabItem(window, focus, wParam != 0);
  }
  if (next == nullptr) return;
  SetFocus(next);
  // As in a dialog: an edit field reached by the keyboard has its text selected.
  if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessageW(next, EM_SETSEL, 0, -1);
}

void TForm::OnActivate(WPARAM wParam) {
  // Windows gives the focus to the form itself on activation; keep the control's.
  if (LOWORD(wParam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(Handle(), focus)) lastFocus_ = focus;
  } else if (HIWORD(wParam) == 0 && lastFocus_ != nullptr && IsWindow(lastFocus_)) {
    SetFocus(lastFocus_);
  }
}

LRESULT TForm::OnControlColour(UINT message, HDC dc, HWND control) {
  // Fields and the read-only log on the window colour, the rest on the form's.
  const TWinControl* found = FindControl(control);
  const bool onWindow =
      message == WM_CTLCOLOREDIT || (found != nullptr && found->Kind() == ControlKind::Memo);
  const int background = onWindow ? COLOR_WINDOW : COLOR_BTNFACE;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(background));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
}

// ---------------------------------------------------------------------------------

TApplication::TApplication() {
  Application = this;
}

TApplication::~TApplication() {
  forms_.clear();
  window_.Reset();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  // Choosing a file makes its folder the current one; keep that folder out of the
  // places DLLs are loaded from.
  SetDllDirectoryW(L"");
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  HICON icon = LoadIconW(Instance(), MAKEINTRESOURCEW(kApplicationIconId));
  RegisterTargetClass(L"TApplication", nullptr, icon);
  RegisterTargetClass(L"TSpeedButton", reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), nullptr);
  RegisterTargetClass(L"TGroupBox", reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), nullptr);

  // The window behind the task-bar button: it has no area of its own, and its menu
  // offers Restore, Minimize and Close for the forms it owns.
  WindowProcTarget* target = this;
  HWND window =
      CreateWindowExW(0, L"TApplication", Widen(title_).c_str(),
                      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS,
                      GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                      nullptr, nullptr, Instance(), target);
  if (window == nullptr)
    throw Exception("Cannot create the application window, error " +
                    std::to_string(GetLastError()));
  window_.Reset(window);
  Region empty(CreateRectRgn(0, 0, 0, 0));
  if (SetWindowRgn(window, empty.Get(), FALSE) != 0) empty.Release();  // the window owns it now
  KeepSystemMenuItems(window, {SC_RESTORE, SC_MINIMIZE, SC_CLOSE});
  const int small = GetSystemMetrics(SM_CXSMICON);
  if (HANDLE smallIcon = LoadImageW(Instance(), MAKEINTRESOURCEW(kApplicationIconId), IMAGE_ICON,
                                    small, small, LR_SHARED))
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
  if (icon != nullptr) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  if (Handle() != nullptr) SetWindowTextW(Handle(), Widen(title_).c_str());
}

HWND TApplication::MainFormHandle() const noexcept {
  return forms_.empty() ? nullptr : forms_.front()->Handle();
}

void TApplication::Run() {
  if (MainFormHandle() != nullptr) {
    ShowWindow(Handle(), SW_SHOWNA);
    forms_.front()->Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Tab, the accelerators, Enter and Esc for the main form's controls.
      HWND form = MainFormHandle();
      if (form != nullptr && IsDialogMessageW(form, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Running jobs are not waited for: ExitProcess stops every other thread before
  // anything is torn down, so nothing of ours runs on after the window.
  ExitProcess(0);
}

LRESULT TApplication::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      if (!forms_.empty()) forms_.front()->Close();
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          ShowOwnedPopups(window, FALSE);
          return DefWindowProcW(window, message, wParam, lParam);
        case SC_RESTORE: {
          const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
          ShowOwnedPopups(window, TRUE);
          ActivateForm();
          return result;
        }
        default:
          return DefWindowProcW(window, message, wParam, lParam);
      }
    case WM_ACTIVATE:
      // The task-bar button activates this window: pass that on to the form.
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0)
        PostMessageW(window, kActivateForm, 0, 0);
      return 0;
    case kActivateForm:
      ActivateForm();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void TApplication::ActivateForm() {
  if (IsIconic(Handle())) return;
  HWND popup = GetLastActivePopup(Handle());
  if (popup == Handle() || popup == nullptr) popup = MainFormHandle();
  // While a form shows a modal box, the box is what comes up.
  if (popup != nullptr) {
    HWND box = GetLastActivePopup(popup);
    if (box != nullptr) popup = box;
  }
  if (popup != nullptr && IsWindowVisible(popup) && IsWindowEnabled(popup))
    SetForegroundWindow(popup);
}

// ---------------------------------------------------------------------------------

TFileDialog::TFileDialog(const FileDialogLayout& layout) {
  // Pairs of description and mask, each ended by a null; c_str() adds the last one.
  filter_ = Widen(layout.filterName);
  filter_ += L'\0';
  filter_ += Widen(layout.filterMask);
  filter_ += L'\0';
  std::string extension = layout.defaultExt;
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  defaultExt_ = Widen(extension);
}

bool TFileDialog::Execute(HWND owner) {
  std::wstring buffer(kPathBufferLength, L'\0');
  const std::wstring start = Widen(FileName);
  start.copy(buffer.data(), std::min<size_t>(start.size(), buffer.size() - 1));

  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = filter_.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = buffer.data();
  request.nMaxFile = kPathBufferLength;
  request.lpstrDefExt = defaultExt_.empty() ? nullptr : defaultExt_.c_str();
  request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;

  bool chosen = Run(request);
  if (!chosen && buffer[0] != L'\0' && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    // A start name the dialog refuses would keep it from opening at all.
    buffer.assign(kPathBufferLength, L'\0');
    chosen = Run(request);
  }
  if (!chosen) return false;

  const std::wstring path(buffer.c_str());
  FileName = Narrow(path);
  // The chosen file's folder is where relative paths in the fields are found.
  if (request.nFileOffset > 0 && request.nFileOffset <= path.size())
    SetCurrentDirectoryW(path.substr(0, request.nFileOffset).c_str());
  return true;
}

bool TOpenDialog::Run(OPENFILENAMEW& request) {
  return GetOpenFileNameW(&request) != 0;
}

bool TSaveDialog::Run(OPENFILENAMEW& request) {
  return GetSaveFileNameW(&request) != 0;
}

// ---------------------------------------------------------------------------------

void ShowMessage(const std::string& text) {
  HWND owner = Application != nullptr ? Application->MainFormHandle() : nullptr;
  const std::wstring caption = Application != nullptr ? Widen(Application->Title()) : L"";
  MessageBoxW(owner, Widen(text).c_str(), caption.c_str(), MB_OK);
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  UINT flags = 0;
  std::wstring caption;
  switch (type) {
    case TMsgDlgType::mtWarning:
      flags = MB_ICONWARNING;
      caption = L"Warning";
      break;
    case TMsgDlgType::mtError:
      flags = MB_ICONERROR;
      caption = L"Error";
      break;
    case TMsgDlgType::mtInformation:
      flags = MB_ICONINFORMATION;
      caption = L"Information";
      break;
    case TMsgDlgType::mtConfirmation:
      flags = MB_ICONQUESTION;
      caption = L"Confirm";
      break;
    case TMsgDlgType::mtCustom:
      caption = Application != nullptr ? Widen(Application->Title()) : L"";
      break;
  }
  const auto has = [buttons](unsigned set) { return (buttons & set) == set; };
  if (has(mbYes | mbNo | mbCancel)) {
    flags |= MB_YESNOCANCEL;
  } else if (has(mbYes | mbNo)) {
    flags |= MB_YESNO;
  } else if (has(mbAbort | mbRetry | mbIgnore)) {
    flags |= MB_ABORTRETRYIGNORE;
  } else if (has(mbRetry | mbCancel)) {
    flags |= MB_RETRYCANCEL;
  } else if (has(mbOK | mbCancel)) {
    flags |= MB_OKCANCEL;
  } else {
    flags |= MB_OK;
  }
  // No owner: the box belongs to the calling thread and holds up nobody else.
  return MessageBoxW(nullptr, Widen(text).c_str(), caption.c_str(), flags);
}
