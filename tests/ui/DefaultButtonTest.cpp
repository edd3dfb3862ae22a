// The push buttons' default look follows the focus: Fix or About is drawn as the
// default button only while it has the focus, however the focus got there or went
// away. Real keys and clicks: these tests run alone, with the foreground tests.
#include <gtest/gtest.h>

#include <functional>

#include "ui/UiTest.h"

namespace {

bool LooksDefault(HWND button) {
  return (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// Clicks the middle of a control for real.
void ClickOn(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // After a box closed a click can be lost: the pointer goes away and back first.
  SetCursorPos(rect.left - 20, rect.top - 20);
  Sleep(50);
  ClickAt({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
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
    return [times](Palvorin&) {
      for (int i = 0; i < times; ++i) PressKeys({VK_TAB});
    };
  };
  const Move moves[] = {
      {"the start", [](Palvorin&) {}, kButton1},
      {"Tab to About", tab(5), kButton2},
      {"Alt+F from About",
       [](Palvorin&) {
         PressKeys({VK_MENU, 'F'});
       },
       kButton1},
      {"Alt+A from Fix, its box closed",
       [](Palvorin& a) {
         PressKeys({VK_MENU, 'A'});
         CloseAbout(a);
       },
       kButton2},
      {"Tab from About to Fix", tab(1), kButton1},
      {"Tab from Fix to a field", tab(1), kEdit1},
      {"Shift+Tab back to Fix",
       [](Palvorin&) {
         PressKeys({VK_SHIFT, VK_TAB});
       },
       kButton1},
      {"a click on About, its box closed",
       [](Palvorin& a) {
         ClickOn(a.Item(kButton2));
         CloseAbout(a);
       },
       kButton2},
      {"a click into a field", [](Palvorin& a) { ClickOn(a.Item(kEdit2)); }, kEdit2},
      {"a click on Fix", [](Palvorin& a) { ClickOn(a.Item(kButton1)); }, kButton1},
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
