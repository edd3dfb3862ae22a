// The close soak of make soak (scripts/soak.sh), no test of make test: Palvorin.exe is
// started, given jobs on large movies whose targets are old files of known bytes, and
// closed while the jobs copy, again and again for the minutes given. A close ends the
// program at once, its jobs wherever they are, and a job writes its repair to a new
// file that takes the target's place only once it is finished. So after every close:
//   - the program ended with status 0;
//   - each target is either its old file, byte for byte, or the complete repair:
//     never a start of the repair, nor an old file cut short or gone;
//   - at least as many targets were replaced as jobs logged their success: a success
//     line for a target that was not replaced is a failure reported as success;
//   - the folder holds the movies and their targets and nothing else, hidden names
//     included: a job's new file must not outlive the process.
// The old targets are written again before each close.
//
//   close_soak.exe MINUTES [JOBS]
//
// One line per close, then a summary line of "label count" parts:
//   closes N, while copying C, status 0 S, other status O, hung H, corruptions X,
//   wrong target W, more in the folder F, old kept K, replaced R
// A corruption is a close with a wrong target, more in the folder, or both. The exit
// status is 0 only when every close ended with status 0 and none was a corruption.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/UiTest.h"

namespace fs = std::filesystem;

namespace {

// Large enough that a close lands while most jobs copy: the optimised build copies a
// cached 64 MiB in a few tens of milliseconds, the driver's own pace, and closes over
// movies of this size met about two jobs in three still copying.
constexpr size_t kMovieSize = 256u << 20;
// Old targets of a few MiB, each of its own size and bytes, so that neither a target cut
// short nor one job's file in another's place passes for intact.
constexpr size_t kOldTargetSize = 4u << 20;

struct Totals {
  int closes = 0, whileCopying = 0, statusZero = 0, otherStatus = 0, hung = 0;
  int corruptions = 0, wrongTarget = 0, moreInFolder = 0, oldKept = 0, replaced = 0;
};

// A movie and the old file its target holds before each close.
struct OldTarget {
  Movie movie;
  Bytes oldBytes;
  Bytes repaired;
};

// Whether the file at `path` holds exactly `bytes`, read a piece at a time.
bool FileHolds(const std::string& path, const Bytes& bytes) {
  std::ifstream in(FromUtf8(path), std::ios::binary);
  if (!in || fs::file_size(FromUtf8(path)) != bytes.size()) return false;
  std::vector<char> piece(1u << 20);
  for (size_t at = 0; at < bytes.size(); at += piece.size()) {
    const size_t length = std::min(piece.size(), bytes.size() - at);
    if (!in.read(piece.data(), static_cast<std::streamsize>(length)) ||
        std::memcmp(piece.data(), bytes.data() + at, length) != 0)
      return false;
  }
  return true;
}

// The names the folder may hold: each movie's three files.
std::set<std::wstring> NamesOf(const std::vector<OldTarget>& jobs) {
  std::set<std::wstring> names;
  for (const OldTarget& job : jobs)
    for (const std::string* path : {&job.movie.original, &job.movie.downsampled, &job.movie.target})
      names.insert(FromUtf8(*path).filename().wstring());
  return names;
}

// What the folder holds beyond the jobs' files, hidden names included, as one line: each
// name with its size, and whether it holds a finished repair (a new file that outlived
// the process after its repair was done).
std::string MoreInFolder(const fs::path& folder, const std::vector<OldTarget>& jobs) {
  const std::set<std::wstring> allowed = NamesOf(jobs);
  std::string more;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::wstring name = entry.path().filename().wstring();
    if (allowed.count(name) != 0) continue;
    const std::string path = Utf8(entry.path());
    const bool finished = std::any_of(jobs.begin(), jobs.end(), [&](const OldTarget& job) {
      return entry.is_regular_file() && FileHolds(path, job.repaired);
    });
    more += (more.empty() ? "" : ", ") + Narrow(name) + " (" +
            std::to_string(entry.is_regular_file() ? entry.file_size() : 0) + " bytes" +
            (finished ? ", a finished repair)" : ")");
  }
  return more;
}

// One close while the jobs copy; adds what it saw to `totals`.
void CloseOnce(const fs::path& folder, const std::vector<OldTarget>& jobs, Totals& totals) {
  for (const OldTarget& job : jobs) WriteBytes(job.movie.target, job.oldBytes);
  int successes = 0;
  int status = 0;
  std::string hung;
  {
    Palvorin app;
    for (size_t i = 0; i < jobs.size(); ++i) {
      jobs[i].movie.Name(app);
      app.StartJob();
      // The job has read its fields once it logs; only then may they change.
      WaitUntil([&] { return CountLines(app.Log(), kCopyingLine) == static_cast<int>(i) + 1; });
    }
    successes = CountLines(app.Log(), kSuccessLines.back());
    status = app.Close(60000);
    // What held the program, before the driver dismisses its boxes and ends it.
    if (status == -1)
      hung = std::string(" (hung: the window ") + (IsWindow(app.Main()) ? "still there" : "gone") +
             ", " + std::to_string(app.Boxes().size()) + " boxes)";
  }
  ++totals.closes;
  if (successes < static_cast<int>(jobs.size())) ++totals.whileCopying;
  if (status == 0) {
    ++totals.statusZero;
  } else if (status == -1) {
    ++totals.hung;
  } else {
    ++totals.otherStatus;
  }

  int kept = 0;
  int replaced = 0;
  std::string wrong;
  for (const OldTarget& job : jobs) {
    const std::string& target = job.movie.target;
    if (!fs::exists(FromUtf8(target))) {
      wrong += " " + target + " is gone;";
      continue;
    }
    if (FileHolds(target, job.oldBytes)) {
      ++kept;
    } else if (FileHolds(target, job.repaired)) {
      ++replaced;
    } else {
      wrong += " " + target + " holds " + std::to_string(fs::file_size(FromUtf8(target))) +
               " bytes, neither the " + std::to_string(job.oldBytes.size()) +
               " old ones nor the repair;";
    }
  }
  if (replaced < successes)
    wrong += " " + std::to_string(successes) + " successes logged, " + std::to_string(replaced) +
             " targets replaced;";
  const std::string more = MoreInFolder(folder, jobs);
  totals.oldKept += kept;
  totals.replaced += replaced;
  if (!wrong.empty()) ++totals.wrongTarget;
  if (!more.empty()) ++totals.moreInFolder;
  if (!wrong.empty() || !more.empty()) ++totals.corruptions;

  std::printf(
      "close %d: status %d%s, %d of %zu jobs done before the close, targets: %d old, %d "
      "replaced%s%s%s\n",
      totals.closes, status, hung.c_str(), successes, jobs.size(), kept, replaced,
      wrong.empty() ? "" : "; WRONG:", wrong.c_str(),
      more.empty() ? "" : ("; LEFT in the folder: " + more).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: close_soak.exe MINUTES [JOBS]\n");
    return 2;
  }
  const double minutes = std::atof(argv[1]);
  const int jobCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  Totals totals;
  try {
    TempDir dir;
    const std::string folder = Utf8(dir.path());
    std::vector<OldTarget> jobs;
    for (int i = 0; i < jobCount; ++i) {
      Movie movie(folder, "large " + std::to_string(i), kMovieSize, 40 + i);
      Bytes repaired = movie.Expected();
      // The files hold the movie's bytes; only the repair stays here, to compare with.
      movie.downsampledBytes = Bytes();
      jobs.push_back({std::move(movie),
                      QuickPattern(kOldTargetSize + static_cast<size_t>(i) * 4099, 500 + i),
                      std::move(repaired)});
    }
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(minutes * 60000));
    while (std::chrono::steady_clock::now() < end) CloseOnce(dir.path(), jobs, totals);
  } catch (const std::exception& error) {
    std::printf("close soak stopped: %s\n", error.what());
    ++totals.otherStatus;
  }
  std::printf(
      "closes %d, while copying %d, status 0 %d, other status %d, hung %d, corruptions %d, "
      "wrong target %d, more in the folder %d, old kept %d, replaced %d\n",
      totals.closes, totals.whileCopying, totals.statusZero, totals.otherStatus, totals.hung,
      totals.corruptions, totals.wrongTarget, totals.moreInFolder, totals.oldKept, totals.replaced);
  const bool clean =
      totals.closes > 0 && totals.statusZero == totals.closes && totals.corruptions == 0;
  return clean ? 0 : 1;
}
