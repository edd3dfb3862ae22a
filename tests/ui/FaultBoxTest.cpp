// A fault that nothing handles, in the window program (a test build faults on purpose,
// FaultingStart.cpp): the "Application Error" box names it in its two lines, with the
// fault's own address, and once it is closed the program ends with status 1, in place
// of Wine's own crash dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/Utf_win.h"
#include "ui/Driver.h"

namespace {

struct FaultCase {
  const char* name;
  const wchar_t* fault;   // PALVORIN_FAULT for the test build
  const char* className;  // the first line's class
  const char* message;    // the second line; "{AT}" stands for the fault's address
};

const FaultCase kFaultCases[] = {
    {"ReadOnTheWindowThread", L"read", "EAccessViolation",
     "Access violation at address {AT} in module 'PalvorinFaulting.exe'. Read of address "
     "00000024."},
    {"WriteOnAJobThread", L"write", "EAccessViolation",
     "Access violation at address {AT} in module 'PalvorinFaulting.exe'. Write of address "
     "00000028."},
    {"DivisionByZeroOnAJobThread", L"divide", "EDivByZero", "Division by zero."},
};

class FaultBoxTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultBoxTest, ShowsTheErrorBoxAndEndsWithStatusOne) {
  const FaultCase& when = GetParam();
  const TestBuild program(PALVORIN_FAULTING_EXE, L"PALVORIN_FAULT", when.fault);
  HWND main = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto forms = TopLevelWindows(program.Id(), L"TForm1");
        if (!forms.empty()) main = forms.front();
        return main != nullptr || program.Ended();
      },
      60000));
  ASSERT_NE(main, nullptr) << "the window never came up";

  ASSERT_TRUE(PostMessageW(main, RegisterWindowMessageW(L"PalvorinTestFault"), 0, 0));
  HWND box = nullptr;
  WaitUntil([&] {
    for (HWND window : TopLevelWindows(program.Id(), L"#32770"))
      if (Describe(window).caption == L"Application Error") box = window;
    return box != nullptr || program.Ended();
  });
  ASSERT_NE(box, nullptr) << "no error box; the program ended: " << program.Ended()
                          << " with status " << program.Status();
  const BoxView view = Describe(box);
  const std::wstring firstLine = view.text.substr(0, view.text.find(L'\n'));
  const std::wstring secondLine = view.text.substr(view.text.find(L'\n') + 1);
  const std::wstring prefix =
      L"Exception " + Widen(when.className) + L" in module PalvorinFaulting.exe at ";
  ASSERT_EQ(firstLine.rfind(prefix, 0), 0u) << Narrow(view.text);
  // The fault's address, where the code of the test build faulted.
  const std::wstring at = firstLine.substr(prefix.size(), 8);
  EXPECT_EQ(firstLine, prefix + at + L".") << Narrow(view.text);
  EXPECT_EQ(at.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos) << Narrow(at);
  std::wstring expected = Widen(when.message);
  if (const size_t slot = expected.find(L"{AT}"); slot != std::wstring::npos)
    expected.replace(slot, 4, at);
  EXPECT_EQ(secondLine, expected);
  EXPECT_EQ(view.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_FALSE(program.Ended()) << "the program must wait for the box";

  PressButton(box, IDOK);
  ASSERT_TRUE(WaitUntil([&] { return program.Ended(); })) << "the program must end with the box";
  EXPECT_EQ(program.Status(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faulting, FaultBoxTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
