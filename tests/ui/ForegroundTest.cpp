// What needs the foreground window: real key presses, and the screen's pixels (the
// screenshot, the boxes' icons, the system menu). These tests run one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

void Tab(int times) {
  for (int i = 0; i < times; ++i) PressKeys({VK_TAB});
}

TEST(ForegroundKeys, FocusStartsOnFixAndTabCyclesBothWays) {
  Palvorin app;
  app.BringToFront();
  // Activation reaches the window a moment after it comes to the front.
  ASSERT_TRUE(WaitUntil([&] { return app.Focus() == app.Item(kButton1); }, 5000))
      << "Fix has the focus at start";
  for (size_t step = 1; step <= std::size(kTabCycle); ++step) {
    const int expected = kTabCycle[step % std::size(kTabCycle)];
    PressKeys({VK_TAB});
    EXPECT_TRUE(WaitUntil([&] { return app.Focus() == app.Item(expected); }, 5000))
        << "Tab " << step << " should reach control " << expected;
  }
  for (size_t step = 1; step <= std::size(kTabCycle); ++step) {
    const int expected = kTabCycle[(std::size(kTabCycle) - step) % std::size(kTabCycle)];
    PressKeys({VK_SHIFT, VK_TAB});
    EXPECT_TRUE(WaitUntil([&] { return app.Focus() == app.Item(expected); }, 5000))
        << "Shift+Tab " << step << " should reach control " << expected;
  }
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

enum class Outcome { Fix, About, Nothing };

struct KeyCase {
  const char* name;
  int tabs;  // Tab presses from the start, where Fix has the focus
  std::initializer_list<WORD> keys;
  Outcome outcome;
  const wchar_t* edit1;  // Edit1's text afterwards
};

const KeyCase kKeyCases[] = {
    {"EnterRightAfterStart", 0, {VK_RETURN}, Outcome::Fix, L""},
    {"SpaceOnFix", 0, {VK_SPACE}, Outcome::Fix, L""},
    {"FOnFix", 0, {'F'}, Outcome::Fix, L""},
    {"AOnFix", 0, {'A'}, Outcome::About, L""},
    {"FOnAbout", 5, {'F'}, Outcome::Fix, L""},
    {"EnterOnAbout", 5, {VK_RETURN}, Outcome::About, L""},
    {"AltFInAnEdit", 1, {VK_MENU, 'F'}, Outcome::Fix, L""},
    {"AltAInTheLogPane", 3, {VK_MENU, 'A'}, Outcome::About, L""},
    {"EnterInAnEdit", 1, {VK_RETURN}, Outcome::Nothing, L""},
    {"EnterInTheLogPane", 3, {VK_RETURN}, Outcome::Nothing, L""},
    {"FInAnEditIsTyped", 1, {'F'}, Outcome::Nothing, L"f"},
    {"EscRightAfterStart", 0, {VK_ESCAPE}, Outcome::Nothing, L""},
    {"EscInAnEdit", 1, {VK_ESCAPE}, Outcome::Nothing, L""},
};

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTest, PressesWhatTheUserExpects) {
  const KeyCase& key = GetParam();
  Palvorin app;
  app.BringToFront();
  Tab(key.tabs);
  ASSERT_TRUE(WaitUntil([&] { return app.Focus() == app.Item(kTabCycle[key.tabs]); }, 5000));
  PressKeys(key.keys);

  switch (key.outcome) {
    case Outcome::Fix: {
      // The fields are empty: the job fails at its first open, which proves it ran.
      HWND error = app.WaitForBoxCaption(L"Application Error", 10000);
      ASSERT_NE(error, nullptr) << "Fix was not pressed";
      PressButton(error, IDOK);
      break;
    }
    case Outcome::About: {
      HWND about = app.WaitForBoxCaption(L"Palvorin v.0.5", 10000);
      ASSERT_NE(about, nullptr) << "About was not pressed";
      PressButton(about, IDOK);
      break;
    }
    case Outcome::Nothing: {
      // A Tab after the key moves on once the key has been handled.
      PressKeys({VK_TAB});
      const int next = kTabCycle[(key.tabs + 1) % std::size(kTabCycle)];
      EXPECT_TRUE(WaitUntil([&] { return app.Focus() == app.Item(next); }, 5000));
      Sleep(500);  // room for a job or box that should not come
      EXPECT_TRUE(app.Boxes().empty());
      EXPECT_TRUE(IsWindowVisible(app.Main()));
      break;
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return app.Boxes().empty(); }, 5000));
  EXPECT_EQ(app.Log(), L"");
  EXPECT_EQ(app.Text(kEdit1), key.edit1);
  EXPECT_EQ(app.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(ForegroundKeys, KeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The window's own pixels, as a screenshot under the build folder, and the colours
// that show the button face and the picture buttons.
TEST(ForegroundScreen, ScreenshotOfTheWindow) {
  Palvorin app;
  app.BringToFront();
  const auto pixelAt = [&](int id, int x, int y) {
    POINT point{x, y};
    ClientToScreen(id == 0 ? app.Main() : app.Item(id), &point);
    return GetPixel(WindowDc(nullptr).Get(), point.x, point.y);
  };
  // Painted: the button face around the controls, the log pane's white inside.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return pixelAt(0, 4, 4) == GetSysColor(COLOR_BTNFACE) &&
               pixelAt(kMemo1, 20, 20) == GetSysColor(COLOR_WINDOW);
      },
      5000));
  Sleep(200);  // and the rest of it
  RECT frame{};
  GetWindowRect(app.Main(), &frame);
  const std::wstring shot = WindowsPath(UI_ARTIFACTS_DIR "/screenshot.png");
  SaveScreenPng(frame, shot);
  EXPECT_TRUE(fs::file_size(fs::path(shot)) > 1000);

  // The folder picture shows, and its navy background is drawn transparent.
  const SIZE size = ClientSize(app.Item(kSpeedButton1));
  int navy = 0, face = 0;
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x) {
      const COLORREF colour = pixelAt(kSpeedButton1, x, y);
      navy += colour == RGB(0, 0, 127);
      face += colour == GetSysColor(COLOR_BTNFACE);
    }
  EXPECT_EQ(navy, 0) << "pixels of the picture's background colour";
  EXPECT_LT(face, size.cx * size.cy) << "the picture button shows a picture";
  EXPECT_EQ(app.Close(), 0);
}

// The system menu, opened as Alt+Space does: two entries, Move and Close, shown as two
// bands of text (a separator is thinner); Esc closes it and leaves the window be.
TEST(ForegroundScreen, SystemMenuHoldsMoveAndCloseOnly) {
  Palvorin app;
  app.BringToFront();
  const MenuView menu =
      app.OpenMenu([&] { PostMessageW(app.Main(), WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE); });
  SaveScreenPng(menu.shown, WindowsPath(UI_ARTIFACTS_DIR "/system-menu.png"));
  ASSERT_FALSE(menu.entries.empty()) << "painted; see system-menu.png";
  EXPECT_EQ(menu.entries.size(), 2u) << "entries in the system menu; see system-menu.png";

  PressKeys({VK_ESCAPE});
  PressKeys({VK_ESCAPE});
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(menu.window); }, 5000));
  EXPECT_TRUE(app.Running());
  EXPECT_EQ(app.Close(), 0);
}

TEST(ForegroundScreen, BoxesShowTheirIcons) {
  TempDir dir;
  const Movie wrong(Utf8(dir.path()), "wrong", 9000, 7, 'x');
  Palvorin app;
  wrong.Name(app);
  app.Click(kButton1);
  HWND warning = app.WaitForBoxCaption(L"Warning");
  ASSERT_NE(warning, nullptr);
  SetForegroundWindow(warning);
  EXPECT_TRUE(WaitUntil([&] { return ShownIcon(warning) == IDI_WARNING; }, 5000));
  PressButton(warning, IDOK);
  ASSERT_TRUE(WaitUntil([&] { return app.Boxes().empty(); }));

  app.SetText(kEdit1, L"");
  app.Click(kButton1);
  HWND error = app.WaitForBoxCaption(L"Application Error");
  ASSERT_NE(error, nullptr);
  SetForegroundWindow(error);
  EXPECT_TRUE(WaitUntil([&] { return ShownIcon(error) == IDI_ERROR; }, 5000));
  PressButton(error, IDOK);
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
