// The task-bar button, worked from outside as a task bar does: the hidden application
// window that carries it, with the title and the program's icon; its menu of Restore,
// Minimize and Close; minimized and restored while the window is idle, while a job
// copies and while a job's box is up, which hides and comes back with the window;
// closed through its menu, also while a box is up.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/UiTest.h"

namespace {

// What a task bar sends for a right click on a window's button: the window shows its
// own system menu at that point.
constexpr UINT kPopupSystemMenu = 0x0313;

// Palvorin.exe loaded as a resource only.
class ProgramResources {
 public:
  ProgramResources()
      : module_(LoadLibraryExW(PalvorinExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ProgramResources(const ProgramResources&) = delete;
  ProgramResources& operator=(const ProgramResources&) = delete;
  ~ProgramResources() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE Get() const { return module_; }

 private:
  HMODULE module_;
};

#pragma pack(push, 2)
struct IconGroupEntry {  // one image of an icon resource (GRPICONDIRENTRY)
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// The task bar's menu of the application window, opened as a right click on its
// button does; for each entry whether it is offered (drawn in the menu's text colour,
// not greyed).
struct TaskBarMenu {
  MenuView view;
  std::vector<bool> enabled;
};

TaskBarMenu OpenTaskBarMenu(Palvorin& app) {
  TaskBarMenu menu;
  menu.view = app.OpenMenu(
      [&] { PostMessageW(app.ApplicationWindow(), kPopupSystemMenu, 0, MAKELPARAM(200, 600)); });
  SaveScreenPng(menu.view.shown, WindowsPath(UI_ARTIFACTS_DIR "/task-bar-menu.png"));
  menu.enabled = OfferedEntries(menu.view);
  return menu;
}

enum Entry { kRestore, kMinimize, kClose };

TEST(ForegroundTaskBar, TheApplicationWindowCarriesTitleAndIcon) {
  Palvorin app;
  HWND button = app.ApplicationWindow();
  ASSERT_NE(button, nullptr) << "the main window is owned by the application window";
  EXPECT_EQ(TextOf(button), L"Palvorin v.0.5");
  EXPECT_TRUE(IsWindowVisible(button)) << "a visible, unowned window gets a task-bar button";
  EXPECT_EQ(GetWindow(button, GW_OWNER), nullptr);
  EXPECT_FALSE(GetWindowLongW(button, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(GetWindowLongW(button, GWL_STYLE) & WS_CHILD);
  RECT frame{};
  GetWindowRect(button, &frame);
  EXPECT_TRUE(IsRectEmpty(&frame)) << "it has no area of its own on the screen";

  // The icon it shows is the program's icon resource: one image, 48 x 48 in 256
  // colours. (This Wine cannot send WM_GETICON to another process, so the icon is read
  // from Palvorin.exe, which the application window loads it from.)
  const ProgramResources program;
  ASSERT_NE(program.Get(), nullptr);
  HRSRC group = FindResourceW(program.Get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr) << "an icon resource with id 1";
  const auto* header = static_cast<const WORD*>(LockResource(LoadResource(program.Get(), group)));
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header[2], 1) << "images in the icon";
  const auto* image = reinterpret_cast<const IconGroupEntry*>(header + 3);
  EXPECT_EQ(image->width, 48);
  EXPECT_EQ(image->height, 48);
  EXPECT_EQ(image->bitCount, 8) << "256 colours";
  EXPECT_EQ(app.Close(), 0);
}

// What holds the window's attention while it is minimized and restored.
enum class Busy { Idle, JobCopying, WarningBoxUp, ErrorBoxUp };

struct BusyCase {
  const char* name;
  Busy busy;
};

const BusyCase kBusyCases[] = {
    {"Idle", Busy::Idle},
    {"WhileAJobCopies", Busy::JobCopying},
    {"WhileAWarningBoxIsUp", Busy::WarningBoxUp},
    {"WhileAnErrorBoxIsUp", Busy::ErrorBoxUp},
};

// All four cases on one Palvorin.exe, one after another, and then Close from the menu.
TEST(ForegroundTaskBar, MinimizeAndRestoreKeepTheFocusThenCloseEnds) {
  TempDir dir;
  const std::string folder = Utf8(dir.path());
  const Movie large(folder, "large", kLargeMovie, 5);
  const Movie wrong(folder, "wrong", 9000, 7, 'x');
  Palvorin app;
  app.BringToFront();
  HWND main = app.Main();

  for (const BusyCase& when : kBusyCases) {
    SCOPED_TRACE(when.name);
    app.FocusOn(kEdit2);
    HWND box = nullptr;
    switch (when.busy) {
      case Busy::Idle:
        break;
      case Busy::JobCopying:
        large.Name(app);
        app.StartJob();
        ASSERT_TRUE(WaitUntil([&] { return CountLines(app.Log(), kCopyingLine) == 1; }));
        break;
      case Busy::WarningBoxUp:
        ASSERT_NE(box = ShowJobBox(app, wrong, JobBox::Warning), nullptr);
        break;
      case Busy::ErrorBoxUp:
        ASSERT_NE(box = ShowJobBox(app, wrong, JobBox::Error), nullptr);
        break;
    }
    const bool stillCopying = CountLines(app.Log(), kSuccessLines.back()) == 0;

    TaskBarMenu menu = OpenTaskBarMenu(app);
    ASSERT_EQ(menu.view.entries.size(), 3u) << "Restore, Minimize and Close; see task-bar-menu.png";
    EXPECT_EQ(menu.enabled, (std::vector<bool>{false, true, true})) << "Restore is greyed";
    app.Choose(menu.view, kMinimize);
    EXPECT_TRUE(WaitUntil(
        [&] { return !IsWindowVisible(main) && IsIconic(app.ApplicationWindow()); }, 5000))
        << "minimized";
    if (box != nullptr) {
      EXPECT_FALSE(IsWindowVisible(box)) << "the window's box hides with it";
    }
    EXPECT_TRUE(app.Running());

    menu = OpenTaskBarMenu(app);
    ASSERT_EQ(menu.view.entries.size(), 3u);
    EXPECT_EQ(menu.enabled, (std::vector<bool>{true, false, true})) << "Minimize is greyed";
    app.Choose(menu.view, kRestore);
    EXPECT_TRUE(
        WaitUntil([&] { return IsWindowVisible(main) && GetForegroundWindow() == main; }, 5000))
        << "restored and in front";
    EXPECT_TRUE(WaitUntil([&] { return app.Focus() == app.Item(kEdit2); }, 5000))
        << "the focus is where it was";
    EXPECT_FALSE(IsIconic(app.ApplicationWindow()));

    switch (when.busy) {
      case Busy::Idle:
        break;
      case Busy::JobCopying:
        EXPECT_TRUE(stillCopying) << "the movie must be large enough to be copying still";
        EXPECT_TRUE(WaitUntil([&] { return CountLines(app.Log(), kSuccessLines.back()) == 1; }));
        EXPECT_TRUE(SameBytes(ReadFileBytes(large.target), large.Expected()));
        break;
      case Busy::WarningBoxUp:
      case Busy::ErrorBoxUp:
        EXPECT_TRUE(IsWindowVisible(box))
            << "the box still waits for its user, back with the window";
        EXPECT_EQ(GetWindow(box, GW_OWNER), main);
        PressButton(box, IDOK);
        EXPECT_TRUE(WaitUntil([&] { return app.Boxes().empty(); }, 5000));
        break;
    }
  }
  EXPECT_EQ(CountLines(app.Log(), "SFD file not valid."), 1);

  const TaskBarMenu menu = OpenTaskBarMenu(app);
  ASSERT_EQ(menu.view.entries.size(), 3u);
  app.Choose(menu.view, kClose);
  EXPECT_EQ(app.WaitForExit(20000), 0);
}

// Close from the task bar while a job's box waits for its user: the program ends, as
// the window's own close does, with status 0.
TEST(ForegroundTaskBar, CloseWhileAJobsBoxIsUpEnds) {
  for (const bool warning : {true, false}) {
    SCOPED_TRACE(warning ? "a warning box" : "an error box");
    TempDir dir;
    const std::string folder = Utf8(dir.path());
    const Movie wrong(folder, "wrong", 9000, 7, 'x');
    Palvorin app;
    app.BringToFront();
    ASSERT_NE(ShowJobBox(app, wrong, warning ? JobBox::Warning : JobBox::Error), nullptr);

    const TaskBarMenu menu = OpenTaskBarMenu(app);
    ASSERT_EQ(menu.view.entries.size(), 3u);
    EXPECT_TRUE(menu.enabled[kClose]) << "Close is offered";
    app.Choose(menu.view, kClose);
    EXPECT_EQ(app.WaitForExit(20000), 0);
  }
}

}  // namespace
