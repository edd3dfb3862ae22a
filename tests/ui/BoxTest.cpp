// A job's warning and error boxes as they stand on the screen: owned by the main
// window, above it when the window is raised and after the About box has come and
// gone, without a task-bar button of their own, centred, and the window usable beside
// them; two boxes of two jobs, each releasing only its own job; and the hold of the
// About box and the file dialogs, which no job's box changes. They run alone, with the
// other Foreground tests: another program's window coming up beside them can restack
// the shared desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

const char kNotValidLine[] = "SFD file not valid.";

// Whether `upper` stands above `lower` among the desktop's windows.
bool Above(HWND upper, HWND lower) {
  for (HWND window = GetWindow(lower, GW_HWNDPREV); window != nullptr;
       window = GetWindow(window, GW_HWNDPREV))
    if (window == upper) return true;
  return false;
}

// What a window manager does to a clicked window: it raises it to the top. (Not a real
// click, nor an activation: Wine raises an activated window above even the boxes it
// owns, where Windows keeps them above it.)
void Raise(HWND window) {
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The box waits for its user above the window, as a box of the window does: owned by
// it, so the task bar shows no button for it, and centred on the screen.
void ExpectOwnedByTheWindow(const Palvorin& app, HWND box) {
  const BoxView view = Describe(box);
  EXPECT_EQ(view.owner, app.Main());
  EXPECT_NE(view.thread, app.WindowThread()) << "shown on the job's thread";
  const LONG exStyle = GetWindowLongW(box, GWL_EXSTYLE);
  EXPECT_FALSE(exStyle & WS_EX_APPWINDOW) << "an owned window with this style gets a button";
  RECT frame{}, screen{};
  GetWindowRect(box, &frame);
  GetWindowRect(GetDesktopWindow(), &screen);
  EXPECT_LE(std::abs((frame.left + frame.right) - (screen.left + screen.right)), 2);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (screen.top + screen.bottom)), 2);
  Raise(app.Main());
  EXPECT_TRUE(WaitUntil([&] { return Above(box, app.Main()); }, 5000))
      << "the raised window covers the box";
  EXPECT_TRUE(IsWindowEnabled(app.Main())) << "the box holds up only its job";
}

struct BoxCase {
  const char* name;
  JobBox box;
};

const BoxCase kBoxCases[] = {{"WarningBox", JobBox::Warning}, {"ErrorBox", JobBox::Error}};

class JobBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(JobBoxTest, StaysAboveTheWindowWhichStaysUsable) {
  TempDir dir;
  const std::string folder = Utf8(dir.path());
  const Movie wrong(folder, "wrong", 9000, 7, 'x');
  const Movie good(folder, "good", SkipSize + 2 * BlockSize + 5, 2);
  Palvorin app;
  HWND box = ShowJobBox(app, wrong, GetParam().box);
  ASSERT_NE(box, nullptr);
  ExpectOwnedByTheWindow(app, box);

  // Fix starts a job, which runs to its end, and the box stays. (Wine may restack the
  // window above the box by itself as the job's lines arrive: the order is checked as
  // the boxes come up, and after the About box by the test below.)
  good.Name(app);
  app.Click(kButton1);
  EXPECT_TRUE(WaitUntil([&] { return CountLines(app.Log(), kSuccessLines.back()) == 1; }))
      << Narrow(app.Log());
  EXPECT_TRUE(SameBytes(ReadFileBytes(good.target), good.Expected()));
  EXPECT_TRUE(IsWindowVisible(box));

  // About holds the window, and lets it go again.
  app.PostClick(kButton2);
  HWND about = app.WaitForBoxCaption(L"Palvorin v.0.5");
  ASSERT_NE(about, nullptr);
  EXPECT_FALSE(IsWindowEnabled(app.Main()));
  PressButton(about, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about) && IsWindowEnabled(app.Main()); }));

  EXPECT_TRUE(IsWindowVisible(box)) << "the box still waits for its user";
  PressButton(box, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
  EXPECT_TRUE(IsWindowEnabled(app.Main()));
  if (GetParam().box == JobBox::Warning) {
    EXPECT_TRUE(WaitUntil([&] { return CountLines(app.Log(), kNotValidLine) == 1; }));
  }
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(ForegroundJobBoxes, JobBoxTest, ::testing::ValuesIn(kBoxCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The About box, twice: each time it closes, the window is activated, and Wine's
// virtual desktop then stacks it above the boxes it owns. The job's warning must come
// back above the window and be seen, or the job waits with nothing on the screen to
// say why.
TEST(ForegroundJobBoxes, WarningStaysAboveTheWindowAsTheAboutBoxComesAndGoes) {
  TempDir dir;
  const Movie wrong(Utf8(dir.path()), "wrong", 9000, 7, 'x');
  Palvorin app;
  HWND warning = ShowJobBox(app, wrong, JobBox::Warning);
  ASSERT_NE(warning, nullptr);
  for (int round = 1; round <= 2; ++round) {
    app.PostClick(kButton2);
    HWND about = app.WaitForBoxCaption(L"Palvorin v.0.5");
    ASSERT_NE(about, nullptr) << "round " << round;
    PressButton(about, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(about) && IsWindowEnabled(app.Main()); }));
    EXPECT_TRUE(WaitUntil([&] { return Above(warning, app.Main()); }, 5000))
        << "round " << round << ": the window covers the warning";
    EXPECT_TRUE(IsWindowVisible(warning)) << "round " << round;
  }
  EXPECT_TRUE(WaitUntil([&] { return ShownIcon(warning) == IDI_WARNING; }, 5000))
      << "the screen does not show the warning";
  EXPECT_TRUE(Above(warning, app.Main())) << "the window went back above the warning";
  // The warning came up without taking the focus: it stays on About, in the window.
  EXPECT_EQ(GetForegroundWindow(), app.Main());
  EXPECT_EQ(app.Focus(), app.Item(kButton2));

  PressButton(warning, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(warning); }));
  EXPECT_TRUE(WaitUntil([&] {
    return app.Log() == LogText({"Verifing SFD", kNotValidLine});
  })) << Narrow(app.Log());
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

// Whether a job holds the file: another unshared open of it fails.
bool Held(const std::string& path) {
  const KernelHandle file(CreateFileW(FromUtf8(path).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Get() == nullptr && GetLastError() == ERROR_SHARING_VIOLATION;
}

TEST(ForegroundJobBoxes, TwoBoxesOfTwoJobsStayAboveAndEachReleasesItsOwnJob) {
  TempDir dir;
  const std::string folder = Utf8(dir.path());
  const Movie first(folder, "first", 9000, 7, 'x');
  const Movie second(folder, "second", 9000, 8, 'y');
  Palvorin app;
  HWND firstBox = ShowJobBox(app, first, JobBox::Warning);
  ASSERT_NE(firstBox, nullptr);
  second.Name(app);
  app.StartJob();
  HWND secondBox = app.WaitForBox(
      [&](const BoxView& box) { return box.caption == L"Warning" && box.window != firstBox; });
  ASSERT_NE(secondBox, nullptr);
  EXPECT_NE(Describe(firstBox).thread, Describe(secondBox).thread);

  Raise(app.Main());
  for (HWND box : {firstBox, secondBox}) {
    ExpectOwnedByTheWindow(app, box);
    EXPECT_TRUE(Above(box, app.Main()));
  }
  EXPECT_TRUE(Held(first.original));
  EXPECT_TRUE(Held(second.original));

  // OK on the first box ends the first job only: its files are free, the second's not.
  PressButton(firstBox, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return CountLines(app.Log(), kNotValidLine) == 1; }))
      << Narrow(app.Log());
  EXPECT_TRUE(WaitUntil([&] { return !Held(first.original); }));
  EXPECT_TRUE(Held(second.original));
  EXPECT_TRUE(IsWindowVisible(secondBox));
  EXPECT_EQ(Describe(secondBox).owner, app.Main());
  EXPECT_TRUE(IsWindowEnabled(app.Main()));

  PressButton(secondBox, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return CountLines(app.Log(), kNotValidLine) == 2; }))
      << Narrow(app.Log());
  EXPECT_TRUE(WaitUntil([&] { return !Held(second.original); }));
  EXPECT_EQ(CountLines(app.Log(), "Verifing SFD"), 2);
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

// What holds the window while a job's box opens or closes: the About box, or a file
// dialog behind a picture button.
struct HoldCase {
  const char* name;
  int button;
};

const HoldCase kHoldCases[] = {
    {"AboutBox", kButton2},
    {"OpenDialog", kSpeedButton1},
    {"SaveDialog", kSpeedButton3},
};

class HoldTest : public ::testing::TestWithParam<HoldCase> {};

// Opens the hold and returns its box or dialog, owned by the window, on its thread.
HWND OpenHold(Palvorin& app, int button) {
  if (button == kButton2) {
    app.PostClick(button);
  } else {
    app.ClickPicture(button);
  }
  return app.WaitForBox([&](const BoxView& box) {
    return box.owner == app.Main() && box.thread == app.WindowThread();
  });
}

TEST_P(HoldTest, AJobsBoxOpeningOrClosingLeavesTheWindowHeld) {
  TempDir dir;
  const std::string folder = Utf8(dir.path());
  const Movie first(folder, "first", 9000, 7, 'x');
  const Movie second(folder, "second", 9000, 8, 'y');
  Palvorin app;
  HWND box = ShowJobBox(app, first, JobBox::Warning);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(IsWindowEnabled(app.Main()));
  second.Name(app);

  HWND hold = OpenHold(app, GetParam().button);
  ASSERT_NE(hold, nullptr);
  EXPECT_FALSE(IsWindowEnabled(app.Main()));

  // The job's box closes: its job goes on to its last line, and the window stays held.
  PressButton(box, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return CountLines(app.Log(), kNotValidLine) == 1; }))
      << Narrow(app.Log());
  EXPECT_FALSE(IsWindowEnabled(app.Main())) << "the closed box let go of the hold";

  // Another job's box opens (the job started as Fix would, which the held window
  // cannot be pressed for): the window stays held.
  app.StartJob();
  HWND another = app.WaitForBox([&](const BoxView& view) { return view.caption == L"Warning"; });
  ASSERT_NE(another, nullptr);
  EXPECT_EQ(Describe(another).owner, app.Main());
  EXPECT_FALSE(IsWindowEnabled(app.Main())) << "the opened box let go of the hold";
  EXPECT_TRUE(IsWindow(hold));

  // The hold ends: the window is usable again, beside the job's box still up.
  PressButton(hold, GetDlgItem(hold, IDCANCEL) != nullptr ? IDCANCEL : IDOK);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(hold) && IsWindowEnabled(app.Main()); }));
  EXPECT_TRUE(IsWindowVisible(another));
  PressButton(another, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return CountLines(app.Log(), kNotValidLine) == 2; }));
  EXPECT_TRUE(WaitUntil([&] { return app.Boxes().empty(); }));
  EXPECT_TRUE(IsWindowEnabled(app.Main()));
  EXPECT_EQ(app.Text(kEdit1), Widen(second.original)) << "a cancelled dialog changes nothing";
  EXPECT_EQ(app.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(ForegroundJobBoxes, HoldTest, ::testing::ValuesIn(kHoldCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The About box: titled with the application title, it says in a few lines what the
// program does, what each field names, when Fix replaces the target and when it leaves
// it as it was, what the target's folder needs, the licence, and where to read more.
TEST(AboutBox, SaysWhatTheProgramDoesAndWhereToReadMore) {
  Palvorin app;
  app.PostClick(kButton2);
  HWND about = app.WaitForBoxCaption(L"Palvorin v.0.5");
  ASSERT_NE(about, nullptr);
  const BoxView box = Describe(about);
  std::vector<std::wstring> lines;
  for (size_t start = 0; start <= box.text.size();) {
    const size_t end = std::min(box.text.find(L'\n', start), box.text.size());
    lines.push_back(box.text.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), L"Palvorin v.0.5");
  const auto has = [&](const std::wstring& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
      return line.find(part) != std::wstring::npos;
    });
  };
  const auto starts = [&](const std::wstring& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& line) { return line.rfind(part, 0) == 0; });
  };
  for (const wchar_t* part : {L"Sofdec", L".sfd", L"Dreamcast", L"Windows 7 or later.", L"MIT",
                              L"README.txt beside Palvorin.exe"})
    EXPECT_TRUE(has(part)) << Narrow(part) << " in:\n" << Narrow(box.text);
  // The target's rule reads as one text across its lines.
  std::wstring prose = box.text;
  std::replace(prose.begin(), prose.end(), L'\n', L' ');
  for (const wchar_t* part :
       {L"Fix replaces the target only with a finished repair.",
        L"A wrong original, an error or closing the window leaves the target as it was.",
        L"The target's folder must be writable, with room for the repaired movie beside"})
    EXPECT_NE(prose.find(part), std::wstring::npos) << Narrow(part) << " in:\n" << Narrow(box.text);
  for (const wchar_t* field : {L"Original SFD: ", L"Downsampled SFD: ", L"SFD Fixed (Target): "})
    EXPECT_TRUE(starts(field)) << Narrow(field) << " in:\n" << Narrow(box.text);
  EXPECT_FALSE(has(L"below")) << "nothing stands below the note";
  EXPECT_LE(lines.size(), 18u) << "a few short lines";
  for (const std::wstring& line : lines) EXPECT_LE(line.size(), 48u) << Narrow(line);
  EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_EQ(box.owner, app.Main());
  PressButton(about, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about) && IsWindowEnabled(app.Main()); }));
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
