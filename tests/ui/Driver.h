// Drives Palvorin.exe from outside, as a user would: a fresh process for each test,
// its windows found by process id, worked through window messages and, where the
// keyboard itself is under test, real key input.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// The main window's controls, by their control IDs.
enum ControlId : int {
  kFix = 101,
  kAbout = 102,
  kEdit1 = 111,
  kEdit2 = 112,
  kEdit3 = 113,
  kSpeedButton1 = 121,
  kSpeedButton2 = 122,
  kSpeedButton3 = 123,
  kLabel1 = 131,
  kLabel2 = 132,
  kLabel3 = 133,
  kGroupBox = 141,
  kMemo = 142,
  kStatusBar = 151,
};

// Owns one kernel handle.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) noexcept
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }
  HANDLE Get() const noexcept { return handle_; }
  void Reset(HANDLE handle = nullptr) noexcept {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// A path as the program under Wine sees it: a Linux path /x/y becomes Z:\x\y.
std::wstring WindowsPath(const std::string& path);

// Polls `done` until it holds or `timeoutMs` has passed; returns its last answer.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// Another process's window, read through messages (GetWindowTextW returns "" for a
// control of another process).
std::wstring TextOf(HWND window);
std::wstring ClassOf(HWND window);
// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window);
SIZE ClientSize(HWND window);

// A message box or dialog as the user sees it.
struct BoxView {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;                  // the message (static 0xFFFF), if any
  std::vector<std::wstring> buttons;  // texts of its visible push buttons
  HWND owner = nullptr;
  DWORD thread = 0;
};
BoxView Describe(HWND box);
// Presses one of a box's buttons by its ID, as a click would.
void PressButton(HWND box, int id);

// The stock icon that a message box shows (IDI_WARNING, IDI_ERROR, ...), told by its
// pixels on the screen; nullptr when none of them matches. The box must be on top.
LPCWSTR ShownIcon(HWND box);

// Real key input for the foreground window: presses the keys in order and lets them
// go in reverse order, e.g. {VK_MENU, 'F'} for Alt+F.
void PressKeys(std::initializer_list<WORD> keys);

// The screen's pixels under `rect`, 0x00RRGGBB row by row from the top.
std::vector<uint32_t> CaptureScreenPixels(const RECT& rect);
// The screen's pixels under `rect`, saved as a PNG file.
void SaveScreenPng(const RECT& rect, const std::wstring& path);

// One run of Palvorin.exe, ended when the object goes: its boxes are dismissed, its
// window closed, and as a last resort the process is killed.
class Palvorin {
 public:
  // Starts the program in `workingDir` (the driver's own folder if empty) and waits
  // for its main window.
  explicit Palvorin(const std::wstring& workingDir = L"");
  ~Palvorin();
  Palvorin(const Palvorin&) = delete;
  Palvorin& operator=(const Palvorin&) = delete;

  HWND Main() const { return main_; }
  DWORD ProcessId() const { return processId_; }
  DWORD WindowThread() const { return windowThread_; }
  // A control of the main window (Memo1 lies inside GroupBox1).
  HWND Item(int id) const;
  std::wstring Text(int id) const { return TextOf(Item(id)); }
  std::wstring Log() const { return Text(kMemo); }
  // The control that has the keyboard focus in the program's window thread.
  HWND Focus() const;

  // Types text into an edit field, one character message at a time, and waits until
  // the field shows it.
  void Type(int id, const std::wstring& text);
  // Replaces an edit field's whole text.
  void SetText(int id, const std::wstring& text);
  // Presses a push button whose handler returns at once.
  void Click(int id);
  // Presses a push button whose handler opens a modal box; does not wait for it.
  void PostClick(int id);
  // Clicks a picture button with the left mouse button (posted, so a file dialog that
  // opens does not block the driver).
  void ClickPicture(int id);

  // The visible top-level dialogs and message boxes (#32770) of the program.
  std::vector<HWND> Boxes() const;
  // Waits for a box that `match` accepts and returns it, or nullptr.
  HWND WaitForBox(const std::function<bool(const BoxView&)>& match, int timeoutMs = 20000) const;
  HWND WaitForBoxCaption(const std::wstring& caption, int timeoutMs = 20000) const;
  // Dismisses every box the program shows, repeatedly, until none is left.
  void DismissAllBoxes();

  // Makes the main window the foreground window, for real key input.
  void BringToFront();

  // Closes the window as the close box does and waits for the process to end.
  // Returns its exit status, or -1 if it did not end in time.
  int Close(int timeoutMs = 20000);
  // Waits for the process to end by itself; its exit status or -1.
  int WaitForExit(int timeoutMs);
  bool Running() const;

 private:
  Handle process_;
  Handle thread_;
  DWORD processId_ = 0;
  HWND main_ = nullptr;
  DWORD windowThread_ = 0;
  bool ended_ = false;
};

// The path of Palvorin.exe under test, as Windows sees it.
std::wstring PalvorinExe();
