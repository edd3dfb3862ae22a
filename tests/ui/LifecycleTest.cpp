// The window's end and the window under load: closed while jobs copy, while their
// boxes are up, after many Fix presses in a row. The program always ends with status
// 0, with nothing left behind on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

// Large enough that a job still copies when the window closes: the optimised build
// copies a cached 64 MiB within the driver's 20 ms poll on a busy machine.

// A line for docs/reliability.md: what the test tried, and on how many cases.
void ReportFigure(const char* what, int cases) {
  std::printf("[figure] Window under load | %s | %d\n", what, cases);
  std::fflush(stdout);
}

// What stands on disk of an interrupted target must be the start of the right one.
// A target after the close: the old file byte for byte, or the whole repair, never a
// movie cut short.
void ExpectOldOrWhole(const Bytes& written, const Bytes& old, const Bytes& whole) {
  EXPECT_TRUE(SameBytes(written, old) || SameBytes(written, whole))
      << written.size() << " bytes, neither the old " << old.size() << " nor the whole "
      << whole.size();
}

struct CloseCase {
  const char* name;
  int copyingJobs;  // jobs on large movies, closed while they copy
  bool warning;     // a job waiting in its warning box
  bool error;       // a job's error box up
};

const CloseCase kCloseCases[] = {
    {"WhileAJobCopiesALargeMovie", 1, false, false},   {"WhileSeveralJobsCopy", 3, false, false},
    {"WhileAWarningBoxIsUp", 0, true, false},          {"WhileAnErrorBoxIsUp", 0, false, true},
    {"WhileJobsCopyAndBothBoxesAreUp", 2, true, true},
};

class ClosingTest : public ::testing::TestWithParam<CloseCase> {};

// One close as `when` says; every expectation about the program is checked. Returns
// false only when the scene could not be set: every copying job had already finished
// when the window closed, as a slow moment of a busy machine can make happen.
bool CloseMeetsItsScene(const CloseCase& when) {
  TempDir dir;
  const std::string folder = Utf8(dir.path());
  Palvorin app;

  const Movie wrong(folder, "wrong", 9000, 7, 'x');
  if (when.warning) {
    EXPECT_NE(ShowJobBox(app, wrong, JobBox::Warning), nullptr);
  }
  if (when.error) {
    EXPECT_NE(ShowJobBox(app, wrong, JobBox::Error), nullptr);
  }
  std::vector<Movie> movies;
  const Bytes old = Pattern(70000, 19);  // each job copies over an older target
  for (int i = 0; i < when.copyingJobs; ++i) {
    movies.emplace_back(folder, "large " + std::to_string(i), kLargeMovie, 20 + i);
    WriteBytes(movies.back().target, old);
    movies.back().Name(app);
    app.Click(kButton1);
    // The job has read its fields once it logs; only then may they change.
    EXPECT_TRUE(WaitUntil([&] { return CountLines(app.Log(), kCopyingLine) == i + 1; }))
        << Narrow(app.Log());
  }
  const int successes = CountLines(app.Log(), kSuccessLines.back());

  EXPECT_EQ(app.Close(), 0);
  EXPECT_FALSE(app.Running());
  EXPECT_TRUE(app.Boxes().empty());
  for (const Movie& movie : movies) {
    SCOPED_TRACE(movie.target);
    ExpectOldOrWhole(ReadFileBytes(movie.target), old, movie.Expected());
    EXPECT_TRUE(SameBytes(ReadFileBytes(movie.downsampled), movie.downsampledBytes));
  }
  // Each movie's three files and the wrong one's two inputs, nothing hidden beside them.
  EXPECT_EQ(NamesInFolder(folder).size(), 3 * movies.size() + 2);
  return when.copyingJobs == 0 || successes < when.copyingJobs;
}

TEST_P(ClosingTest, EndsWithStatusZeroAndNothingLeft) {
  const CloseCase& when = GetParam();
  ReportFigure("the window closed while jobs copy or their boxes are up: status 0, nothing left",
               1);
  constexpr int kTries = 3;
  for (int tries = 1; tries <= kTries; ++tries) {
    if (CloseMeetsItsScene(when) || HasFailure()) return;
    std::printf("every job had finished before the close; setting the scene again\n");
  }
  ADD_FAILURE() << "in " << kTries << " tries, closing never met a running job: the movies must "
                << "be large enough that it does";
}

INSTANTIATE_TEST_SUITE_P(Closing, ClosingTest, ::testing::ValuesIn(kCloseCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Fix pressed again and again on one set of files while jobs run: each job either
// repairs or fails at an open with its error box; no line is lost or torn, and the
// target is right in the end.
TEST(UnderLoad, ManyFixPressesOnTheSameFiles) {
  TempDir dir;
  const Movie movie(Utf8(dir.path()), "same", 8u << 20, 3);
  Palvorin app;
  movie.Name(app);
  constexpr int kPresses = 24;
  ReportFigure("Fix pressed again and again on the same files while jobs run", kPresses);
  for (int i = 0; i < kPresses; ++i) app.Click(kButton1);

  std::set<HWND> errors;
  const auto finished = [&] {
    for (HWND box : app.Boxes()) {
      const BoxView view = Describe(box);
      if (view.caption != L"Application Error") continue;
      const std::wstring message = view.text.substr(view.text.find(L'\n') + 1);
      EXPECT_TRUE(message == Widen("Cannot open file " + movie.original + ".") ||
                  message == Widen("Cannot open file " + movie.downsampled + ".") ||
                  message == Widen("Cannot create file " + movie.target + "."))
          << Narrow(view.text);
      if (errors.insert(box).second) PressButton(box, IDOK);
    }
    const int successes = CountLines(app.Log(), kSuccessLines.back());
    return successes + static_cast<int>(errors.size()) == kPresses && app.Boxes().empty();
  };
  ASSERT_TRUE(WaitUntil(finished, 240000)) << errors.size() << " errors\n" << Narrow(app.Log());

  const std::wstring log = app.Log();
  const int successes = kPresses - static_cast<int>(errors.size());
  EXPECT_GE(successes, 1);
  for (const auto& line : kSuccessLines) EXPECT_EQ(CountLines(log, line), successes) << line;
  EXPECT_EQ(std::count(log.begin(), log.end(), L'\n'), 5 * successes) << "no other line";
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.target), movie.Expected()));
  EXPECT_TRUE(SameBytes(ReadFileBytes(movie.original), movie.originalBytes));
  EXPECT_EQ(app.Close(), 0);
}

// Jobs on distinct files, started one after another while the earlier ones copy.
TEST(UnderLoad, JobsOnDistinctFilesRunSideBySide) {
  TempDir dir;
  constexpr int kJobs = 6;
  ReportFigure("jobs on distinct files started from the window one after another", kJobs);
  std::vector<Movie> movies;
  Palvorin app;
  for (int i = 0; i < kJobs; ++i) {
    movies.emplace_back(Utf8(dir.path()), "movie " + std::to_string(i),
                        (6u << 20) + static_cast<size_t>(i) * 777, 40 + i);
    movies.back().Name(app);
    app.Click(kButton1);
    ASSERT_TRUE(WaitUntil([&] { return CountLines(app.Log(), "Verifing SFD") == i + 1; }));
  }
  ASSERT_TRUE(
      WaitUntil([&] { return CountLines(app.Log(), kSuccessLines.back()) == kJobs; }, 240000))
      << Narrow(app.Log());
  for (const auto& line : kSuccessLines) EXPECT_EQ(CountLines(app.Log(), line), kJobs) << line;
  for (const Movie& movie : movies)
    EXPECT_TRUE(SameBytes(ReadFileBytes(movie.target), movie.Expected()));
  EXPECT_TRUE(app.Boxes().empty());
  EXPECT_EQ(app.Close(), 0);
}

}  // namespace
