// Repairs through the window: paths typed into the fields, Fix pressed, the log pane
// and the target's bytes read back; the warning and error boxes as the user sees them,
// and the window still at work while they are shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/system/Handles_win.h"
#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

const wchar_t kWarningText[] = L"The SFD file its not correct.";
const char kNotValidLine[] = "SFD file not valid.";

// A folder whose name holds a blank and letters beyond ASCII.
std::string MovieFolder(const TempDir& dir) {
  const fs::path folder = dir.path() / FromUtf8("Películas de ñandú");
  fs::create_directory(folder);
  return Utf8(folder);
}

bool IsErrorBox(const BoxView& box) {
  return box.caption == L"Application Error";
}

// The error box's two lines: the exception with its class, module and code position,
// then the message.
void ExpectErrorBox(const BoxView& box, const std::string& className, const std::string& message,
                    const Palvorin& app) {
  EXPECT_EQ(box.caption, L"Application Error");
  const size_t newline = box.text.find(L'\n');
  ASSERT_NE(newline, std::wstring::npos) << Narrow(box.text);
  const std::wregex first(L"Exception " + Widen(className) +
                          L" in module Palvorin\\.exe at [0-9A-Fa-f]{8}\\.");
  EXPECT_TRUE(std::regex_match(box.text.substr(0, newline), first)) << Narrow(box.text);
  EXPECT_EQ(box.text.substr(newline + 1), Widen(message));
  EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_EQ(box.owner, app.Main());
  EXPECT_NE(box.thread, app.WindowThread()) << "shown on the job's thread";
}

TEST(Repair, TypedPathsFixedTwiceGiveTenLinesAndTheRightTarget) {
  TempDir dir;
  const Movie movie(MovieFolder(dir), "Intro", SkipSize + 5 * BlockSize + 100);
  Palvorin app;
  app.Type(kEdit1, Widen(movie.original));
  app.Type(kEdit2, Widen(movie.downsampled));
  app.Type(kEdit3, Widen(movie.target));

  app.Click(kButton1);
  ASSERT_TRUE(WaitUntil([&] { return app.Log() == LogText(kSuccessLines); })) << Narrow(app.Log());
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.target), movie.Expected()));

  app.Click(kButton1);
  ASSERT_TRUE(WaitUntil([&] { return app.Log() == LogText(Repeated(kSuccessLines, 2)); }))
      << Narrow(app.Log());
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.target), movie.Expected()));
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.original), movie.originalBytes));
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.downsampled), movie.downsampledBytes));
  EXPECT_EQ(app.Text(kEdit1), Widen(movie.original)) << "the fields keep their paths";
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

TEST(Repair, WarningBoxHoldsOnlyItsJobWhileFixAndAboutWork) {
  TempDir dir;
  const std::string folder = MovieFolder(dir);
  const Movie wrong(folder, "Wrong", 30000, 1, 'X');
  const Bytes older = Pattern(50000, 9);  // the last good repair, where the target goes
  WriteBytes(wrong.target, older);
  const Movie good(folder, "Good", SkipSize + 3 * BlockSize + 7, 2);
  Palvorin app;
  app.Type(kEdit1, Widen(wrong.original));
  app.Type(kEdit2, Widen(wrong.downsampled));
  app.Type(kEdit3, Widen(wrong.target));
  app.Click(kButton1);

  HWND warning = app.WaitForBoxCaption(L"Warning");
  ASSERT_NE(warning, nullptr);
  const BoxView box = Describe(warning);
  EXPECT_EQ(box.text, kWarningText);
  EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_EQ(box.owner, app.Main());
  EXPECT_NE(box.thread, app.WindowThread()) << "shown on the job's thread";
  EXPECT_EQ(app.Log(), LogText({"Verifing SFD"}));

  // Another job runs to its end while the box is up.
  good.Name(app);
  app.Click(kButton1);
  ASSERT_TRUE(WaitUntil([&] { return CountLines(app.Log(), kSuccessLines.back()) == 1; }))
      << Narrow(app.Log());
  std::vector<std::string> expected = {"Verifing SFD"};
  expected.insert(expected.end(), kSuccessLines.begin(), kSuccessLines.end());
  EXPECT_EQ(app.Log(), LogText(expected));
  EXPECT_TRUE(SameBytes(ReadFileBytes(good.target), good.Expected()));

  // About opens its box, modal to the window, and closes again.
  app.PostClick(kButton2);
  HWND about = app.WaitForBoxCaption(L"Palvorin v.0.5");
  ASSERT_NE(about, nullptr);
  const BoxView aboutBox = Describe(about);
  EXPECT_EQ(aboutBox.text.substr(0, aboutBox.text.find(L'\n')), L"Palvorin v.0.5");
  EXPECT_EQ(aboutBox.owner, app.Main());
  EXPECT_EQ(aboutBox.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_FALSE(IsWindowEnabled(app.Main())) << "the About box is modal";
  PressButton(about, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about) && IsWindowEnabled(app.Main()); }));
  EXPECT_TRUE(IsWindowVisible(warning)) << "the warning still waits for its user";

  PressButton(warning, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(warning); }));
  expected.push_back(kNotValidLine);
  EXPECT_TRUE(WaitUntil([&] { return app.Log() == LogText(expected); })) << Narrow(app.Log());
  EXPECT_TRUE(SameBytes(ReadFileBytes(wrong.target), older)) << "the older target is kept";
  EXPECT_TRUE(SameBytes(ReadFileBytes(wrong.original), wrong.originalBytes));

  // The rejected job let go of its files: the same target can be held again. To a new
  // name, a rejected job makes no file at all.
  const std::string newName = folder + "\\Wrong new fixed.sfd";
  for (const std::string& target : {wrong.target, newName}) {
    wrong.Name(app);
    app.SetText(kEdit3, Widen(target));
    app.Click(kButton1);
    HWND again = app.WaitForBoxCaption(L"Warning");
    ASSERT_NE(again, nullptr);
    PressButton(again, IDOK);
    expected.insert(expected.end(), {"Verifing SFD", kNotValidLine});
    EXPECT_TRUE(WaitUntil([&] { return app.Log() == LogText(expected); })) << Narrow(app.Log());
  }
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
  EXPECT_TRUE(SameBytes(ReadFileBytes(wrong.target), older));
  // Nothing of a new file is left, hidden or not: the two movies' files alone.
  EXPECT_EQ(NamesInFolder(folder).size(), 6u);
}

TEST(Repair, SecondJobFailsWhileTheFirstHoldsTheFiles) {
  TempDir dir;
  const Movie wrong(MovieFolder(dir), "Held", 30000, 1, 'Q');
  Palvorin app;
  wrong.Name(app);
  app.Click(kButton1);
  HWND warning = app.WaitForBoxCaption(L"Warning");
  ASSERT_NE(warning, nullptr) << "the first job holds its three files while it warns";

  app.Click(kButton1);
  HWND error = app.WaitForBox(IsErrorBox);
  ASSERT_NE(error, nullptr);
  ExpectErrorBox(Describe(error), "EFOpenError", "Cannot open file " + wrong.original + ".", app);
  EXPECT_EQ(app.Log(), LogText({"Verifing SFD"})) << "a failed open writes no line";
  PressButton(error, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(error); }));

  PressButton(warning, IDOK);
  EXPECT_TRUE(WaitUntil([&] {
    return app.Log() == LogText({"Verifing SFD", kNotValidLine});
  })) << Narrow(app.Log());
  EXPECT_EQ(app.Close(), 0);
}

// A job that cannot open or create a file shows the error box; the window goes on.
struct OpenFailure {
  const char* name;
  const char* original;  // "{O}" the good original, "{D}" the downsampled file
  const char* downsampled;
  const char* target;
  const char* className;
  const char* message;  // with the same placeholders, and "{T}" for the target
};

const OpenFailure kOpenFailures[] = {
    {"AllFieldsEmpty", "", "", "", "EFOpenError", "Cannot open file ."},
    {"MissingOriginal", "{DIR}\\missing.sfd", "{D}", "{T}", "EFOpenError",
     "Cannot open file {DIR}\\missing.sfd."},
    {"SameFileTwice", "{O}", "{O}", "{T}", "EFOpenError", "Cannot open file {O}."},
    {"TargetInAMissingFolder", "{O}", "{D}", "{DIR}\\nowhere\\fixed.sfd", "EFCreateError",
     "Cannot create file {DIR}\\nowhere\\fixed.sfd."},
    {"TargetIsTheOriginal", "{O}", "{D}", "{O}", "EFCreateError", "Cannot create file {O}."},
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailureTest, ShowsTheErrorBoxAndTheWindowGoesOn) {
  TempDir dir;
  const std::string folder = MovieFolder(dir);
  const Movie movie(folder, "Movie", SkipSize + 2 * BlockSize);
  const auto expand = [&](std::string text) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{O}", movie.original},
                                     {"{D}", movie.downsampled},
                                     {"{T}", movie.target},
                                     {"{DIR}", folder}})
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key))
        text.replace(at, key.size(), value);
    return text;
  };
  const OpenFailure& failure = GetParam();
  Palvorin app;
  app.SetText(kEdit1, Widen(expand(failure.original)));
  app.SetText(kEdit2, Widen(expand(failure.downsampled)));
  app.SetText(kEdit3, Widen(expand(failure.target)));
  app.Click(kButton1);

  HWND error = app.WaitForBox(IsErrorBox);
  ASSERT_NE(error, nullptr);
  ExpectErrorBox(Describe(error), failure.className, expand(failure.message), app);
  EXPECT_EQ(app.Log(), L"");
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.original), movie.originalBytes));
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.downsampled), movie.downsampledBytes));

  // While the box is up a good repair goes through, also on the same files.
  movie.Name(app);
  app.Click(kButton1);
  EXPECT_TRUE(WaitUntil([&] { return app.Log() == LogText(kSuccessLines); })) << Narrow(app.Log());
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.target), movie.Expected()));
  EXPECT_TRUE(IsWindowVisible(error));
  PressButton(error, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return app.Boxes().empty(); }));
  EXPECT_EQ(app.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Repair, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& test) { return std::string(test.param.name); });

// A target that another program holds (a player, a copy): refused at once, the old
// file byte for byte, and nothing left beside it.
TEST(Repair, TargetHeldByAnotherProgramIsLeftAsItWas) {
  TempDir dir;
  const std::string folder = MovieFolder(dir);
  const Movie movie(folder, "Held", SkipSize + 20 * BlockSize, 3);
  const Bytes older = Pattern(40000, 4);
  WriteBytes(movie.target, older);
  const KernelHandle player(CreateFileW(Widen(movie.target).c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(player.Get(), nullptr);
  Palvorin app;
  movie.Name(app);
  app.Click(kButton1);

  HWND error = app.WaitForBox(IsErrorBox);
  ASSERT_NE(error, nullptr);
  ExpectErrorBox(Describe(error), "EFCreateError", "Cannot create file " + movie.target + ".", app);
  PressButton(error, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return app.Boxes().empty(); }));
  EXPECT_EQ(app.Log(), L"");
  EXPECT_EQ(app.Close(), 0);
  EXPECT_EQ(NamesInFolder(folder).size(), 3u);
}

// A disk too small for the repair (a small file system, mounted for this test by
// with-small-disk.sh as PALVORIN_SMALL_DISK): the write fails, the error box says so,
// and the old target and the disk's room are as they were.
TEST(FullDisk, WriteFailureLeavesTheOldTargetAndTheRoom) {
  wchar_t disk[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"PALVORIN_SMALL_DISK", disk, MAX_PATH) == 0)
    GTEST_SKIP() << "no small disk could be mounted here (needs root)";
  TempDir dir;
  const std::string folder = MovieFolder(dir);
  const Movie movie(folder, "Large", 8u << 20, 5);
  const std::string target = Narrow(disk) + "\\fixed.sfd";
  const Bytes older = Pattern(300000, 6);
  WriteBytes(target, older);
  ULARGE_INTEGER freeBefore{}, freeAfter{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(disk, &freeBefore, nullptr, nullptr));
  Palvorin app;
  movie.Name(app);
  app.SetText(kEdit3, Widen(target));
  app.Click(kButton1);

  HWND error = app.WaitForBox(IsErrorBox, 60000);
  ASSERT_NE(error, nullptr) << Narrow(app.Log());
  ExpectErrorBox(Describe(error), "EWriteError", "Cannot write file " + target + ".", app);
  PressButton(error, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return app.Boxes().empty(); }));
  EXPECT_EQ(app.Log(), LogText({"Verifing SFD", "Rearranging Header.",
                                "Header rearranged and fixed", "Please wait, creating fixed SFD.",
                                "Fixing failed, the target was left as it was."}));
  EXPECT_EQ(app.Close(), 0);
  EXPECT_TRUE(SameBytes(ReadFileBytes(target), older));
  EXPECT_EQ(NamesInFolder(Narrow(disk)), std::vector<std::string>{"fixed.sfd"});
  ASSERT_TRUE(GetDiskFreeSpaceExW(disk, &freeAfter, nullptr, nullptr));
  EXPECT_EQ(freeAfter.QuadPart, freeBefore.QuadPart) << "the partial repair still fills the disk";
}

}  // namespace
