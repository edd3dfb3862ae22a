// Starting Palvorin.exe and finding its windows, boxes and controls.
#include "ui/Driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/TestFiles.h"
#include "platform/system/Utf_win.h"

namespace {

// Runs programs as child processes and works their windows from outside, by process id, class name
// and messages. The Palvorin constructor starts the program and polls until a TForm1 window turns
// up; Item, Focus and Close then rely on the main_ and windowThread_ it has stored. Boxes are
// found through TopLevelWindows, turned into plain data by Describe and handed to a caller's match
// function by WaitForBox. Once an exit status has been read, ended_ is set and Running answers
// false from then on. TestBuild is a smaller sibling that tracks a process but looks for no
// windows.
struct WindowSearch {
  DWORD processId;
  std::wstring className;
  bool hiddenToo;
  std::vector<HWND> found;
};

// The search lies on the stack of TopLevelWindows, which works because EnumWindows calls back
// before it returns. The process id is compared first, so the class name is fetched just for
// windows of the right process.
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<WindowSearch*>(param);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId == search.processId && (search.hiddenToo || IsWindowVisible(window)) &&
      ClassOf(window) == search.className)
    search.found.push_back(window);
  // TRUE keeps the enumeration going; FALSE would end it at the first match, and Boxes would miss
  // further boxes.
  return TRUE;
}

BOOL CALLBACK CollectChildren(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> children;
  // EnumChildWindows also goes into children of children, so Item finds a control inside a group
  // box, while Describe has to sort out by parent.
  EnumChildWindows(parent, CollectChildren, reinterpret_cast<LPARAM>(&children));
  return children;
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD processId, const std::wstring& className, bool hiddenToo) {
  WindowSearch search{processId, className, hiddenToo, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring PalvorinExe() {
  return WindowsPath(PALVORIN_EXE);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The condition is asked before the clock, so it is tried at least once even with a timeout of
    // 0, and once more after the last sleep. With 50 ms the tries come at about 0, 20, 40 and 60
    // ms.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &length))
    return L"<no answer>";
  // One character more than the length, because WM_GETTEXT counts the closing null in the size it
  // is given. A text of 3 characters needs 4 here and is cut back to 3 below.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_NORMAL, 10000, &copied))
    return L"<no answer>";
  // The text may change between the two messages, so the smaller of the two lengths is kept.
  text.resize(std::min<size_t>(copied, length));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256];
  const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
  // GetClassNameW returns 0 on failure, for instance for a window that has just gone; the result
  // is then empty and the unset buffer is not read.
  return std::wstring(name, length > 0 ? length : 0);
}

RECT RectInParent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // A RECT is mapped as two points. With the parent's client area starting at 100,200 on the
  // screen, a corner at 110,220 becomes 10,20.
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

SIZE ClientSize(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

BoxView Describe(HWND box) {
  BoxView view;
  view.window = box;
  view.caption = TextOf(box);
  if (HWND message = GetDlgItem(box, 0xFFFF)) view.text = TextOf(message);
  for (HWND child : Descendants(box)) {
    if (GetParent(child) != box || ClassOf(child) != L"Button" || !IsWindowVisible(child)) continue;
    // The button type is a number in the low style bits, not a set of flags, so it is masked out
    // and compared. Check boxes, radio buttons and group boxes share the class Button and drop out
    // here.
    const LONG type = GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) view.buttons.push_back(TextOf(child));
  }
  view.owner = GetWindow(box, GW_OWNER);
  view.thread = GetWindowThreadProcessId(box, nullptr);
  return view;
}

void PressButton(HWND box, int id) {
  // Posted: a button that opens a further box must not block the driver.
  PostMessageW(GetDlgItem(box, id), BM_CLICK, 0, 0);
}

Palvorin::Palvorin(const std::wstring& workingDir) {
  // Positions in real pixels, as the DPI-aware program has them.
  SetProcessDPIAware();
  const std::wstring exe = PalvorinExe();
  // The quotes keep a path with spaces together as one argument. The string is not const because
  // CreateProcessW may write into the command line.
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &info))
    throw std::runtime_error("cannot start " + Narrow(exe) + ": " + std::to_string(GetLastError()));
  process_.Reset(info.hProcess);
  thread_.Reset(info.hThread);
  processId_ = info.dwProcessId;
  WaitForInputIdle(process_.Get(), 20000);
  // A bound for a machine under heavy load; a start takes well under a second.
  WaitUntil(
      [this] {
        const auto windows = TopLevelWindows(processId_, L"TForm1");
        if (!windows.empty()) main_ = windows.front();
        // A program that has already ended stops the wait too, so a failed start is reported
        // without sitting out the full minute.
        return main_ != nullptr || !Running();
      },
      60000);
  if (main_ == nullptr) {
    // What the program showed instead, so that a failed start says why.
    std::string shown;
    for (HWND box : Boxes()) {
      const BoxView view = Describe(box);
      shown += "; it shows \"" + Narrow(view.caption) + "\": " + Narrow(view.text);
    }
    // Asked before TerminateProcess: afterwards the process is gone in either case, and the two
    // messages below could not be told apart.
    const bool ranAway = !Running();
    // A constructor that throws does not get its destructor run, so the process has to be ended
    // here.
    TerminateProcess(process_.Get(), 99);
    WaitForSingleObject(process_.Get(), 10000);
    DWORD code = 0;
    GetExitCodeProcess(process_.Get(), &code);
    ended_ = true;
    char status[32];
    std::snprintf(status, sizeof status, "%lu (0x%08lX)", code, code);
    throw std::runtime_error((ranAway ? "Palvorin.exe ended with status " + std::string(status) +
                                            " before it showed its TForm1 window"
                                      : std::string("Palvorin.exe showed no TForm1 window")) +
                             shown);
  }
  windowThread_ = GetWindowThreadProcessId(main_, nullptr);
}

Palvorin::~Palvorin() {
  if (!Running()) return;
  DismissAllBoxes();
  // -1 can be a timeout or a real exit status of -1, so Running is asked as well before the
  // process is killed.
  if (Close(10000) == -1 && Running()) {
    TerminateProcess(process_.Get(), 99);
    WaitForSingleObject(process_.Get(), 10000);
  }
}

HWND Palvorin::Item(int id) const {
  for (HWND child : Descendants(main_))
    if (GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

HWND Palvorin::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(windowThread_, &info) ? info.hwndFocus : nullptr;
}

HWND Palvorin::ApplicationWindow() const {
  HWND owner = GetWindow(main_, GW_OWNER);
  return owner != nullptr && ClassOf(owner) == L"TApplication" ? owner : nullptr;
}

std::vector<HWND> Palvorin::Boxes() const {
  return TopLevelWindows(processId_, L"#32770");
}

HWND Palvorin::WaitForBox(const std::function<bool(const BoxView&)>& match, int timeoutMs) const {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND box : Boxes())
          if (match(Describe(box))) found = box;
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

HWND Palvorin::WaitForBoxCaption(const std::wstring& caption, int timeoutMs) const {
  return WaitForBox([&](const BoxView& box) { return box.caption == caption; }, timeoutMs);
}

void Palvorin::DismissAllBoxes() {
  WaitUntil(
      [this] {
        const auto boxes = Boxes();
        for (HWND box : boxes) {
          HWND cancel = GetDlgItem(box, IDCANCEL);
          PressButton(box, cancel != nullptr && IsWindowVisible(cancel) ? IDCANCEL : IDOK);
        }
        // The presses are posted and take effect later, so success needs a fresh pass that finds
        // no box at all. That also catches a box opened by the dismissal of another.
        return boxes.empty();
      },
      10000);
}

void Palvorin::BringToFront() {
  WaitUntil([this] {
    // Windows may refuse the request, so it is made anew on each poll.
    SetForegroundWindow(main_);
    return GetForegroundWindow() == main_;
  });
}

int Palvorin::Close(int timeoutMs) {
  PostMessageW(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
  return WaitForExit(timeoutMs);
}

int Palvorin::WaitForExit(int timeoutMs) {
  if (WaitForSingleObject(process_.Get(), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
    return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_.Get(), &code);
  ended_ = true;
  // Statuses above the range of int turn negative: 0xC0000005 comes back as -1073741819.
  return static_cast<int>(code);
}

bool Palvorin::Running() const {
  return !ended_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

TestBuild::TestBuild(const std::string& exe, const wchar_t* variable, const wchar_t* value) {
  const std::wstring path = WindowsPath(exe);
  std::wstring commandLine = L"\"" + path + L"\"";
  // The child takes the variable with the rest of this process's environment.
  SetEnvironmentVariableW(variable, value);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &info);
  // Read before the variable is removed, since that call may overwrite the error code.
  const DWORD error = GetLastError();
  SetEnvironmentVariableW(variable, nullptr);
  if (!started)
    throw std::runtime_error("cannot start " + exe + ", error " + std::to_string(error));
  process_.Reset(info.hProcess);
  thread_.Reset(info.hThread);
  id_ = info.dwProcessId;
}

TestBuild::~TestBuild() {
  if (Ended()) return;
  TerminateProcess(process_.Get(), 99);
  WaitForSingleObject(process_.Get(), 10000);
}

bool TestBuild::Ended() const {
  return WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0;
}

DWORD TestBuild::Status() const {
  DWORD status = 0;
  // While the process still runs this gives 259 (STILL_ACTIVE), so Ended should be asked first.
  GetExitCodeProcess(process_.Get(), &status);
  return status;
}
