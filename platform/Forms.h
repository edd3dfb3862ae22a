// The window layer: the application object, forms built from a table of components,
// the controls, the file dialogs and the message boxes, on the Win32 API.
//
// Sizes in a layout table are pixels at 96 DPI for a font whose text height is 13;
// a form scales them once, when it is created, by the ratio of its font's real text
// height to 13.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"

// ---------------------------------------------------------------------------------
// Layout tables

enum class ControlKind { Label, Edit, SpeedButton, Button, GroupBox, Memo, StatusBar };

struct Bounds {
  int left;
  int top;
  int width;
  int height;
};

constexpr int kNoTabOrder = -1;
constexpr int kOnForm = 0;  // parent id of a component placed on the form itself

struct ComponentLayout {
  int id;  // control ID, unique within the form
  ControlKind kind;
  int parentId;   // kOnForm, or the id of a group frame
  Bounds bounds;  // relative to the parent's client area
  const char* text;
  int tabOrder;  // place in the parent's tab cycle, kNoTabOrder for none
  bool tabStop;
};

struct FormLayout {
  const char* className;
  const char* caption;
  int clientWidth;
  int clientHeight;
  const char* fontName;
  int fontHeight;  // in pixels at 96 DPI, negative for the character height
  int focusedId;   // the control that has the focus when the form is shown
};

struct FileDialogLayout {
  const char* filterName;
  const char* filterMask;
  const char* defaultExt;
};

// The ratio of a form's text height to the 13 pixels its layout was made for.
class Scaler {
 public:
  static constexpr int kDesignTextHeight = 13;
  explicit Scaler(int textHeight) noexcept : textHeight_(textHeight) {}
  int operator()(int pixels) const noexcept {
    return MulDiv(pixels, textHeight_, kDesignTextHeight);
  }
  int TextHeight() const noexcept { return textHeight_; }

 private:
  int textHeight_;
};

// ---------------------------------------------------------------------------------
// Windows of our own classes: one static window procedure finds the object by the
// pointer stored at WM_NCCREATE, and no exception goes back into Windows.

class WindowProcTarget {
 public:
  WindowProcTarget() = default;
  WindowProcTarget(const WindowProcTarget&) = delete;
  WindowProcTarget& operator=(const WindowProcTarget&) = delete;
  virtual ~WindowProcTarget() = default;

  static LRESULT CALLBACK Thunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // After WM_NCDESTROY: the handle is gone and no more messages arrive.
  virtual void WindowGone() noexcept {}
};

// Registers a window class of ours (once) that sends its messages to Thunk.
void RegisterTargetClass(const wchar_t* className, HBRUSH background, HICON icon);

// ---------------------------------------------------------------------------------
// Controls. Each is a field of its form and gets its window when the form is made.

class TWinControl {
 public:
  TWinControl() = default;
  TWinControl(const TWinControl&) = delete;
  TWinControl& operator=(const TWinControl&) = delete;
  virtual ~TWinControl() = default;

  HWND Handle() const noexcept { return handle_; }
  int Id() const noexcept { return id_; }
  std::string Text() const;
  void SetText(const std::string& text);

  // Run on a click (buttons and picture buttons only).
  std::function<void()> OnClick;

  // Makes the control's window inside `parent`, at `bounds` (already scaled).
  void Create(HWND parent, const ComponentLayout& layout, const RECT& bounds, HFONT font,
              const Scaler& scale);
  // A WM_COMMAND notification from the control.
  virtual void Notify(int code);
  virtual ControlKind Kind() const noexcept = 0;

 protected:
  friend class TForm;
  virtual HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                          const Scaler& scale) = 0;
  virtual void Created() {}
  // Creates a child window of a system or of our own class.
  HWND MakeChild(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                 const ComponentLayout& layout, const RECT& bounds, void* param = nullptr);
  void Click();

  HWND handle_ = nullptr;
  int id_ = 0;
};

class TLabel final : public TWinControl {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::Label; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  void Created() override;
};

// A single-line edit field without a length limit of its own.
class TEdit final : public TWinControl {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::Edit; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  void Created() override;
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

class TButton final : public TWinControl {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::Button; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
};

// A button that shows a picture only and never takes the focus. The picture's
// bottom-left colour is drawn transparent.
class TSpeedButton final : public TWinControl, private WindowProcTarget {
 public:
  // Loads the picture from the program's bitmap resource `resourceId`.
  void LoadGlyph(int resourceId);
  ControlKind Kind() const noexcept override { return ControlKind::SpeedButton; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone() noexcept override { handle_ = nullptr; }

 private:
  void Paint();
  void SetDown(bool down);
  bool CursorInside(LPARAM lParam) const;

  Bitmap glyph_;
  bool tracking_ = false;
  bool down_ = false;
};

// A frame with a caption that holds other controls. It draws the frame itself and
// passes its children's notifications on to the form.
class TGroupBox final : public TWinControl, private WindowProcTarget {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::GroupBox; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone() noexcept override { handle_ = nullptr; }

 private:
  void Paint();

  HFONT font_ = nullptr;  // the form's, not ours
  int captionIndent_ = 8;
};

// A status bar with no panels and no size grip.
class TStatusBar final : public TWinControl {
 public:
  ControlKind Kind() const noexcept override { return ControlKind::StatusBar; }

 protected:
  HWND MakeWindow(HWND parent, const ComponentLayout& layout, const RECT& bounds,
                  const Scaler& scale) override;
  void Created() override;
};

// ---------------------------------------------------------------------------------
// File dialogs: the common Explorer-style dialogs. Each starts with the full path it
// returned last; choosing a file also makes its folder the current folder.

class TFileDialog {
 public:
  explicit TFileDialog(const FileDialogLayout& layout);
  TFileDialog(const TFileDialog&) = delete;
  TFileDialog& operator=(const TFileDialog&) = delete;
  virtual ~TFileDialog() = default;

  // The full path chosen last; a cancelled run leaves it as it was.
  std::string FileName;
  // Shows the dialog owned by `owner`; true when the user chose a file.
  bool Execute(HWND owner);

 protected:
  virtual bool Run(OPENFILENAMEW& request) = 0;

 private:
  std::wstring filter_;
  std::wstring defaultExt_;
};

class TOpenDialog final : public TFileDialog {
 public:
  using TFileDialog::TFileDialog;

 protected:
  bool Run(OPENFILENAMEW& request) override;
};

class TSaveDialog final : public TFileDialog {
 public:
  using TFileDialog::TFileDialog;

 protected:
  bool Run(OPENFILENAMEW& request) override;
};

// ---------------------------------------------------------------------------------
// Forms

// Carries `call` to the thread of `window`, runs it there, and returns when it is
// done; an exception it throws comes back to the caller. Works while that thread
// runs a modal box or a file dialog. Returns false, without running the call, when
// the window is gone. Never call it while holding a lock the window thread takes.
bool RunOnWindowThread(HWND window, const std::function<void()>& call);

class TForm : protected WindowProcTarget {
 public:
  explicit TForm(const FormLayout& layout);
  ~TForm() override;

  HWND Handle() const noexcept { return window_.Get(); }
  // Centres the form on the screen, shows it and gives the first focus.
  void Show();
  void Close();

 protected:
  struct Placement {
    const ComponentLayout* layout;
    TWinControl* control;
  };
  // Creates the window and its components, scaled, as a window owned by `owner`.
  // Siblings are made in tab order, so that the tab cycle follows the table.
  void CreateFromLayout(HWND owner, const std::vector<Placement>& components);
  // WM_DESTROY: the last moment the controls still have their windows.
  virtual void FormDestroy() {}
  // Destroys the window and its controls. A derived form calls it first thing in its
  // destructor, while its control fields still exist.
  void DestroyHandle() noexcept;

  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone() noexcept override;

 private:
  TWinControl* FindControl(HWND control) const;
  TWinControl* FindControl(int id) const;
  void OnCommand(WPARAM wParam, LPARAM lParam);
  void OnNextControl(WPARAM wParam, LPARAM lParam);
  void OnActivate(WPARAM wParam);
  LRESULT OnControlColour(UINT message, HDC dc, HWND control);
  void PressFocusedButton();
  void TrimSystemMenu();

  const FormLayout& layout_;
  OwnedWindow window_;
  Font font_;
  std::vector<Placement> components_;
  HWND lastFocus_ = nullptr;
};

// ---------------------------------------------------------------------------------
// The application: a hidden window that carries the title and the task-bar button
// (Restore, Minimize, Close) and owns the forms, and the message loop.

class TApplication final : private WindowProcTarget {
 public:
  TApplication();
  ~TApplication() override;

  void Initialize();
  void SetTitle(const std::string& title);
  const std::string& Title() const noexcept { return title_; }
  HWND Handle() const noexcept { return window_.Get(); }
  HWND MainFormHandle() const noexcept;

  // Makes a form owned by the application; the first one is the main form.
  template <class T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>(Handle());
    reference = form.get();
    forms_.push_back(std::move(form));
  }
  // Shows the main form and runs the message loop until it is closed; then ends the
  // process with status 0, so that running jobs end with it. Does not return.
  [[noreturn]] void Run();

 private:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone() noexcept override { window_.Forget(); }
  void ActivateForm();

  std::string title_;
  OwnedWindow window_;
  std::vector<std::unique_ptr<TForm>> forms_;
};

// The program's icon: the icon resource with this id. The task-bar button shows it.
constexpr int kApplicationIconId = 1;

// The one application object, made by the main block.
extern TApplication* Application;

// ---------------------------------------------------------------------------------
// Message boxes

// A box with the text and an OK button, titled with the application title and modal
// to the main form.
void ShowMessage(const std::string& text);

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};
using TMsgDlgButtons = unsigned;
enum TModalResult : int {
  mrNone = 0,
  mrOk = IDOK,
  mrCancel = IDCANCEL,
  mrAbort = IDABORT,
  mrRetry = IDRETRY,
  mrIgnore = IDIGNORE,
  mrYes = IDYES,
  mrNo = IDNO,
};

// A box titled after its type ("Warning", "Error", "Information", "Confirm"), with its
// icon and buttons, centred on the screen and owned by nobody: it holds up only the
// calling thread. Returns the button pressed. There is no help, so the help context
// is ignored.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
