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

#include "platform/system/Handles_win.h"
#include "src/Unit1Ids.h"

// The main window's controls, by the IDs its layout gives them.
using namespace Form1Layout;

// Polls `done` until it holds or `timeoutMs` has passed; returns its last answer.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// Another process's window, read through messages (GetWindowTextW returns "" for a
// control of another process).
std::wstring TextOf(HWND window);
std::wstring ClassOf(HWND window);
// A process's top-level windows of class `className`: the visible ones, or all.
std::vector<HWND> TopLevelWindows(DWORD processId, const std::wstring& className,
                                  bool hiddenToo = false);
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
// A real click of the left or right mouse button at a point on the screen.
void ClickAt(POINT screen, bool right = false);

// The text on the clipboard ("" when it holds none), and text put there.
std::wstring ClipboardText();
void SetClipboardText(const std::wstring& text);

// The process's visible menu (#32768), as a popup shows it, or nullptr.
HWND MenuPopup(DWORD processId);
// Rows of a picture that hold something other than `background`, grouped into bands
// (top row, row after the bottom); only bands at least `minHeight` rows high count.
std::vector<std::pair<int, int>> Bands(const std::vector<uint32_t>& pixels, int width,
                                       uint32_t background, int minHeight);
// The bands of text in a menu once it is painted and stays so, in screen rows; empty
// if it never settles.
std::vector<std::pair<int, int>> MenuEntries(HWND menu, RECT* shown = nullptr);

// A popup menu as it shows on the screen.
struct MenuView {
  HWND window = nullptr;
  RECT shown{};                              // its inside, on the screen
  std::vector<std::pair<int, int>> entries;  // bands of text, in screen rows
  POINT At(size_t entry) const {
    return {(shown.left + shown.right) / 2, (entries[entry].first + entries[entry].second) / 2};
  }
};
// Whether each entry is offered, not greyed: drawn in the menu's text colour, or lit
// up under the pointer and drawn in the highlight's text colour.
std::vector<bool> OfferedEntries(const MenuView& menu);

// The screen's pixels under `rect`, 0x00RRGGBB row by row from the top.
std::vector<uint32_t> CaptureScreenPixels(const RECT& rect);
// The screen's pixels under `rect`, saved as a PNG file.
void SaveScreenPng(const RECT& rect, const std::wstring& path);

// A test build of the window program, started with one variable of its environment
// set (what it is to refuse or to fault), and ended by force if a failed check leaves
// it running: its box would take the foreground from the tests after it.
class TestBuild {
 public:
  // Throws std::runtime_error when the program cannot start.
  TestBuild(const std::string& exe, const wchar_t* variable, const wchar_t* value);
  TestBuild(const TestBuild&) = delete;
  TestBuild& operator=(const TestBuild&) = delete;
  ~TestBuild();

  DWORD Id() const noexcept { return id_; }
  bool Ended() const;
  DWORD Status() const;

 private:
  KernelHandle process_;
  KernelHandle thread_;
  DWORD id_ = 0;
};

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
  std::wstring Log() const { return Text(kMemo1); }
  // The control that has the keyboard focus in the program's window thread.
  HWND Focus() const;
  // Whether that thread tracks a menu (menu mode, after Alt or F10, or a popup).
  bool InMenuMode() const;
  // Opens a menu of the program with `open` and reads it once painted; an empty view
  // if none came up.
  MenuView OpenMenu(const std::function<void()>& open);
  // Chooses an entry of an open menu as a user's hand does: the pointer rests on it
  // until the menu lights it up, then clicks, and clicks again while the menu stays.
  // Whether the menu went away.
  bool Choose(const MenuView& menu, size_t entry);
  // What a test reports when a menu did not do what it chose: which entries it
  // offers, where the pointer is and what window is under it, and what holds the
  // mouse in the program's window thread.
  std::string MenuState(const MenuView& menu, size_t entry) const;
  // Leaves any menu: the popup first, then the menu mode.
  void LeaveMenus();
  // Moves the focus to a control as the Tab key would, with an edit's text selected.
  void FocusOn(int id);
  // An edit control's selection, start and end.
  std::pair<DWORD, DWORD> Selection(int id) const;
  void Select(int id, int start, int end);
  // The hidden window that carries the program's title and task-bar button.
  HWND ApplicationWindow() const;

  // Types text into an edit field, one character message at a time, and waits until
  // the field shows it.
  void Type(int id, const std::wstring& text);
  // Replaces an edit field's whole text.
  void SetText(int id, const std::wstring& text);
  // Presses a push button whose handler returns at once.
  void Click(int id);
  // Starts a job as a press of Fix does, without moving the focus to Fix.
  void StartJob();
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
  KernelHandle process_;
  KernelHandle thread_;
  DWORD processId_ = 0;
  HWND main_ = nullptr;
  DWORD windowThread_ = 0;
  bool ended_ = false;
};

// Drops `paths` on `target` as the shell does: a DROPFILES block in the program's own
// memory, posted with WM_DROPFILES; the program frees the block as it takes the drop.
// False if the block could not be written or posted.
bool DropFiles(const Palvorin& app, HWND target, const std::vector<std::wstring>& paths);

// The path of Palvorin.exe under test, as Windows sees it.
std::wstring PalvorinExe();
