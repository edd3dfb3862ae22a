// Palvorin.exe when one of its windows cannot be created (a test build refuses it):
// an "Application Error" box that says what failed, then an exit status of 1. The
// windows made before the failure go while the objects behind them still exist; the
// run under WINEDEBUG=+seh (CMakeLists.txt) fails on any access violation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system/Utf_win.h"
#include "ui/Driver.h"

namespace {

struct RefusedCase {
  const char* name;
  const wchar_t* refused;  // what the test build refuses (RefusingStart.cpp)
  const char* message;     // the box's message, before the system's error code if any
};

// In the order the start-up makes them; the log pane comes last of all.
const RefusedCase kRefusedCases[] = {
    {"TheApplicationWindow", L"TApplication", "Cannot create the application window"},
    {"TheMainWindow", L"TForm1", "Cannot create the window TForm1"},
    {"TheFirstControl", L"101", "Cannot create component 101"},
    {"TheGroupFrame", L"141", "Cannot create component 141"},
    {"APictureButton", L"121", "Cannot create component 121"},
    {"TheLogPaneMadeLast", L"142", "Cannot create component 142"},
};

class StartFailureTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(StartFailureTest, ShowsTheErrorBoxAndEndsWithStatusOne) {
  const RefusedCase& when = GetParam();
  const TestBuild program(PALVORIN_REFUSING_EXE, L"PALVORIN_REFUSE", when.refused);
  const auto ended = [&] { return program.Ended(); };

  HWND box = nullptr;
  WaitUntil([&] {
    for (HWND window : TopLevelWindows(program.Id(), L"#32770"))
      if (IsWindowVisible(window) && Describe(window).caption == L"Application Error") box = window;
    return box != nullptr || ended();
  });
  ASSERT_NE(box, nullptr) << "no error box; the program ended: " << ended();
  const BoxView view = Describe(box);
  const std::wstring firstLine = view.text.substr(0, view.text.find(L'\n'));
  const std::wstring message = view.text.substr(view.text.find(L'\n') + 1);
  EXPECT_EQ(firstLine.rfind(L"Exception Exception in module PalvorinRefusing.exe at ", 0), 0u)
      << Narrow(view.text);
  // ", error 1400." where the system gave a code, never ", error 0.".
  const std::wstring rest = message.substr(std::min(message.size(), std::strlen(when.message)));
  EXPECT_EQ(message.rfind(Widen(when.message), 0), 0u) << Narrow(view.text);
  EXPECT_TRUE(rest == L"." || (rest.rfind(L", error ", 0) == 0 && rest != L", error 0."))
      << Narrow(view.text);
  EXPECT_EQ(view.buttons, std::vector<std::wstring>{L"OK"});
  // What was made before the failure is torn down before the box comes up.
  EXPECT_TRUE(TopLevelWindows(program.Id(), L"TForm1", true).empty());
  EXPECT_TRUE(TopLevelWindows(program.Id(), L"TApplication", true).empty());

  PressButton(box, IDOK);
  ASSERT_TRUE(WaitUntil(ended)) << "the program must end once the box is closed";
  EXPECT_EQ(program.Status(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Refused, StartFailureTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
