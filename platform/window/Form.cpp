// A form built from its layout table: the window, its controls scaled to the font,
// the tab cycle, the dialog keys and the focus kept across activation.
#include "platform/window/Form.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "platform/errors/Exceptions.h"
#include "platform/system/Utf_win.h"
#include "platform/window/OwnedBox.h"
#include "platform/window/WindowCall.h"

namespace {

// Wine's virtual desktop raises the window that takes the keyboard focus above every
// other on the X server, the boxes it owns too, and takes that order over as its own
// a moment later, as the exposures it caused come in, with no message to any window:
// an activated form ends up above its boxes, which no longer show. They are put back
// as it is activated, and at each tick of this timer for a second after, by when the
// exposures are in. On Windows a box never goes below its owner: this finds nothing.
constexpr UINT_PTR kRaiseBoxesTimer = 1;
constexpr UINT kRaiseBoxesEveryMs = 100;
constexpr int kRaiseBoxesTicks = 10;

}  // namespace

TForm::TForm(const FormLayout& layout) : layout_(layout) {}

void TForm::PlaceComponents(std::vector<Placement> components) {
  components_ = std::move(components);
}

void TForm::DestroyHandle() noexcept {
  window_.Reset();
}

void TForm::CreateHandle(HWND owner) {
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
  HWND window =
      CreateWindowExW(exStyle, className.c_str(), Widen(layout_.caption).c_str(), style,
                      CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                      frame.bottom - frame.top, owner, nullptr, ProgramInstance(), target);
  if (window == nullptr)
    throw Exception(WithLastError("Cannot create the window " + std::string(layout_.className)));
  window_.Reset(window);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
  KeepSystemMenuItems(window, {SC_MOVE, SC_CLOSE});

  // Containers before what they hold; within one parent, tab order first, so that the
  // siblings' order (which the dialog keys follow) is the tab cycle.
  const auto rank = [](const Placement& placement) {
    const ComponentLayout& layout = *placement.layout;
    return std::make_pair(layout.parentId == kOnForm ? 0 : 1,
                          layout.tabOrder == kNoTabOrder ? INT_MAX : layout.tabOrder);
  };
  std::stable_sort(components_.begin(), components_.end(),
                   [&](const Placement& a, const Placement& b) { return rank(a) < rank(b); });
  PutLabelsBeforeTheirControls();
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
  FormCreate();
}

// A screen reader names an edit by the label just before it among its siblings. Labels
// take no focus, so the tab cycle, which only the controls that do take it make, stays.
void TForm::PutLabelsBeforeTheirControls() {
  std::vector<Placement> ordered;
  ordered.reserve(components_.size());
  for (const Placement& placement : components_) {
    const ComponentLayout& layout = *placement.layout;
    if (layout.labelFor != 0) {
      const TWinControl* named = FindControl(layout.labelFor);
      const auto at = std::find_if(components_.begin(), components_.end(),
                                   [&](const Placement& p) { return p.control == named; });
      if (at == components_.end() || at->layout->parentId != layout.parentId ||
          at->layout->labelFor != 0)
        throw Exception("Label " + std::to_string(layout.id) + " names no control beside it");
      continue;
    }
    for (const Placement& label : components_)
      if (label.layout->labelFor == layout.id) ordered.push_back(label);
    ordered.push_back(placement);
  }
  components_ = std::move(ordered);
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
    case WM_ENABLE:
      OnEnable(wParam != 0);
      return 0;
    case kHoldForm:
      OnHold(wParam != 0);
      return 0;
    case WM_SETFOCUS:
      OnSetFocus();
      return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
      OnSystemChange(message, wParam, lParam);
      return 0;
    case WM_TIMER:
      if (wParam == kRaiseBoxesTimer) OnRaiseBoxesTimer();
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      return OnControlColour(message, reinterpret_cast<HDC>(wParam),
                             reinterpret_cast<HWND>(lParam));
    case WM_DESTROY:
      OnDestroy(window);
      return 0;
    case kRunCall:
      ServeWindowCall(wParam, lParam);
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
    return;
  }
  if (HIWORD(wParam) != 0) return;  // activated minimized
  if (lastFocus_ != nullptr && IsWindow(lastFocus_)) SetFocus(lastFocus_);
  if (RaiseOwnedBoxes(Handle())) {
    raiseBoxesTicks_ = kRaiseBoxesTicks;
    SetTimer(Handle(), kRaiseBoxesTimer, kRaiseBoxesEveryMs, nullptr);
  }
}

void TForm::OnRaiseBoxesTimer() {
  if (!RaiseOwnedBoxes(Handle()) || --raiseBoxesTicks_ <= 0) KillTimer(Handle(), kRaiseBoxesTimer);
}

// A job's warning or error box, owned by the form on the job's thread, disables the
// form as it opens and enables it as it closes, as a dialog does with its owner. Both
// reach the form as messages sent from that thread, and the form puts back what its
// own holds say: usable, unless the About box or a file dialog is up. What the form's
// own thread does to it (a hold's box opening and closing) stands.
void TForm::OnEnable(bool enabled) {
  if (!InSendMessage()) return;
  const bool usable = holds_ == 0;
  if (enabled != usable) EnableWindow(Handle(), usable ? TRUE : FALSE);
}

void TForm::OnHold(bool begins) {
  holds_ = std::max(0, holds_ + (begins ? 1 : -1));
  // The hold's own box enabled the form as it closed; but if it did so while serving
  // another thread's message, OnEnable took that back.
  if (holds_ == 0 && !IsWindowEnabled(Handle())) EnableWindow(Handle(), TRUE);
}

void TForm::OnSetFocus() {
  if (lastFocus_ != nullptr && IsWindow(lastFocus_)) SetFocus(lastFocus_);
}

// A new theme or colour scheme (high contrast, for one) while the window is open: the
// controls that keep colours of their own hear of it, as only top-level windows are
// told, and everything is painted again in the system's new colours.
void TForm::OnSystemChange(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSCOLORCHANGE)
    for (const Placement& placement : components_)
      if (placement.control->Handle() != nullptr)
        SendMessageW(placement.control->Handle(), message, wParam, lParam);
  RedrawWindow(Handle(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void TForm::OnDestroy(HWND window) {
  FormDestroy();
  if (windowGone_) windowGone_(window);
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
