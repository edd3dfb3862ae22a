// The close soak of make soak (scripts/soak.sh), no test of make test: Palvorin.exe is
// started, given jobs on large movies, and closed while they copy, again and again for
// the minutes given. Every close must end the program with status 0; what stands of
// each target must be the start of the right one.
//
//   close_soak.exe MINUTES [JOBS]
//
// One line per close, then a summary line:
//   closes N, while copying C, status 0 S, other status O, hung H, wrong target W
// The exit status is 0 only when every close ended with status 0 and every target was
// right.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "ui/UiTest.h"

namespace {

constexpr size_t kMovieSize = 64u << 20;
const char kCopyingLine[] = "Please wait, creating fixed SFD.";

struct Totals {
  int closes = 0, whileCopying = 0, statusZero = 0, otherStatus = 0, hung = 0, wrongTarget = 0;
};

// One close while `jobs` copy; adds what it saw to `totals`.
void CloseOnce(const std::vector<Movie>& movies, Totals& totals) {
  Palvorin app;
  for (size_t i = 0; i < movies.size(); ++i) {
    movies[i].Name(app);
    app.StartJob();
    // The job has read its fields once it logs; only then may they change.
    WaitUntil([&] { return CountLines(app.Log(), kCopyingLine) == static_cast<int>(i) + 1; });
  }
  const int successes = CountLines(app.Log(), kSuccessLines.back());
  const int status = app.Close(60000);
  ++totals.closes;
  if (successes < static_cast<int>(movies.size())) ++totals.whileCopying;
  if (status == 0) {
    ++totals.statusZero;
  } else if (status == -1) {
    ++totals.hung;
  } else {
    ++totals.otherStatus;
  }
  bool right = true;
  for (const Movie& movie : movies) {
    const Bytes written = ReadFileBytes(movie.target);
    const Bytes expected = movie.Expected();
    right = right && written.size() <= expected.size() &&
            std::equal(written.begin(), written.end(), expected.begin());
  }
  if (!right) ++totals.wrongTarget;
  std::printf("close %d: status %d, %d of %zu jobs done before the close, targets %s\n",
              totals.closes, status, successes, movies.size(), right ? "right" : "WRONG");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: close_soak.exe MINUTES [JOBS]\n");
    return 2;
  }
  const double minutes = std::atof(argv[1]);
  const int jobs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  Totals totals;
  try {
    TempDir dir;
    const std::string folder = Utf8(dir.path());
    std::vector<Movie> movies;
    for (int i = 0; i < jobs; ++i)
      movies.emplace_back(folder, "large " + std::to_string(i), kMovieSize, 40 + i);
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(minutes * 60000));
    while (std::chrono::steady_clock::now() < end) CloseOnce(movies, totals);
  } catch (const std::exception& error) {
    std::printf("close soak stopped: %s\n", error.what());
    ++totals.otherStatus;
  }
  std::printf(
      "closes %d, while copying %d, status 0 %d, other status %d, hung %d, wrong target %d\n",
      totals.closes, totals.whileCopying, totals.statusZero, totals.otherStatus, totals.hung,
      totals.wrongTarget);
  const bool clean =
      totals.closes > 0 && totals.statusZero == totals.closes && totals.wrongTarget == 0;
  return clean ? 0 : 1;
}
