// The push buttons' default look follows the focus: Fix or About is drawn as the
// default button only while it has the focus, however the focus got there or went
// away. Real keys and clicks: these tests run alone, with the foreground tests.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "ui/UiTest.h"

namespace {

bool LooksDefault(HWND button) {
  return (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// The pointer at a point, as the window's own thread sees it: put there until the
// system says it is there once the thread has answered a message. A click that comes
// with the pointer's first move onto a control can be lost (after a box closed, for
// one), so the pointer goes away and back first.
bool PointerSeenAt(const Palvorin& app, POINT at) {
  return WaitUntil(
      [&] {
        POINT now{};
        if (GetCursorPos(&now) && (now.x != at.x || now.y != at.y)) SetCursorPos(at.x, at.y);
        SendMessageTimeoutW(app.Main(), WM_NULL, 0, 0, SMTO_NORMAL, 10000, nullptr);
        return GetCursorPos(&now) && now.x == at.x && now.y == at.y;
      },
      5000);
}

// Clicks the middle of a control for real, once what the click needs holds: the window
// in front, the pointer seen away from the control and then over it.
::testing::AssertionResult ClickOn(const Palvorin& app, HWND control) {
  if (!WaitUntil([&] { return GetForegroundWindow() == app.Main(); }, 5000))
    return ::testing::AssertionFailure() << "the window is not in front";
  RECT rect{};
  GetWindowRect(control, &rect);
  const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  if (!PointerSeenAt(app, {rect.left - 20, rect.top - 20}) || !PointerSeenAt(app, centre) ||
      WindowFromPoint(centre) != control)
    return ::testing::AssertionFailure() << "the pointer is not over the control";
  // The press and the release carry the point themselves. Under load a press that took
  // its place from the pointer was lost now and then, the window in front and active,
  // the pointer over the control as the system told it, nothing captured and the button
  // not pushed; one that carries its point was not.
  INPUT inputs[2]{};
  for (INPUT& input : inputs) {
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(centre.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(centre.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
  SendInput(2, inputs, sizeof(INPUT));
  return ::testing::AssertionSuccess();
}

// Real keys, once the window is in front: keys go to the foreground window.
::testing::AssertionResult PressKeysInFront(const Palvorin& app, std::initializer_list<WORD> keys) {
  if (!WaitUntil([&] { return GetForegroundWindow() == app.Main(); }, 5000))
    return ::testing::AssertionFailure() << "the window is not in front";
  PressKeys(keys);
  return ::testing::AssertionSuccess();
}

// Dismisses the About box that the step opened and waits until it is gone.
void CloseAbout(Palvorin& app) {
  HWND about = app.WaitForBoxCaption(L"Palvorin v.0.5", 10000);
  ASSERT_NE(about, nullptr) << "About was not pressed";
  PressButton(about, IDOK);
  ASSERT_TRUE(WaitUntil([&] { return app.Boxes().empty(); }, 5000));
}

struct Move {
  const char* how;
  std::function<void(Palvorin& app)> act;
  int focus;  // where the focus is afterwards
};

TEST(ForegroundDefaultButton, OnlyTheFocusedButtonLooksDefault) {
  TempDir dir;
  const Movie movie(Utf8(dir.path()), "default", SkipSize + BlockSize + 1);
  Palvorin app;
  movie.Name(app);
  app.BringToFront();
  ASSERT_TRUE(WaitUntil([&] { return app.Focus() == app.Item(kButton1); }, 5000));

  const auto tab = [](int times) {
    return [times](Palvorin& a) {
      for (int i = 0; i < times; ++i) ASSERT_TRUE(PressKeysInFront(a, {VK_TAB}));
    };
  };
  const Move moves[] = {
      {"the start", [](Palvorin&) {}, kButton1},
      {"Tab to About", tab(5), kButton2},
      {"Alt+F from About",
       [](Palvorin& a) {
         ASSERT_TRUE(PressKeysInFront(a, {VK_MENU, 'F'}));
       },
       kButton1},
      {"Alt+A from Fix, its box closed",
       [](Palvorin& a) {
         ASSERT_TRUE(PressKeysInFront(a, {VK_MENU, 'A'}));
         CloseAbout(a);
       },
       kButton2},
      {"Tab from About to Fix", tab(1), kButton1},
      {"Tab from Fix to a field", tab(1), kEdit1},
      {"Shift+Tab back to Fix",
       [](Palvorin& a) {
         ASSERT_TRUE(PressKeysInFront(a, {VK_SHIFT, VK_TAB}));
       },
       kButton1},
      {"a click on About, its box closed",
       [](Palvorin& a) {
         ASSERT_TRUE(ClickOn(a, a.Item(kButton2)));
         CloseAbout(a);
       },
       kButton2},
      {"a click into a field", [](Palvorin& a) { ASSERT_TRUE(ClickOn(a, a.Item(kEdit2))); },
       kEdit2},
      {"a click on Fix", [](Palvorin& a) { ASSERT_TRUE(ClickOn(a, a.Item(kButton1))); }, kButton1},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(std::string("after ") + move.how);
    move.act(app);
    ASSERT_TRUE(WaitUntil([&] { return app.Focus() == app.Item(move.focus); }, 5000))
        << "the focus went elsewhere";
    const auto rightLook = [&] {
      return LooksDefault(app.Item(kButton1)) == (move.focus == kButton1) &&
             LooksDefault(app.Item(kButton2)) == (move.focus == kButton2);
    };
    EXPECT_TRUE(WaitUntil(rightLook, 2000))
        << "Fix " << (LooksDefault(app.Item(kButton1)) ? "looks" : "does not look")
        << " default, About " << (LooksDefault(app.Item(kButton2)) ? "looks" : "does not look")
        << " default";
  }
  // The jobs that Alt+F and the click started ran as usual.
  EXPECT_TRUE(WaitUntil([&] { return app.Log() == LogText(Repeated(kSuccessLines, 2)); }))
      << Narrow(app.Log());
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
