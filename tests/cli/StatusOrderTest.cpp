// Which exit status wins when several hold, as the help, the man page and README.md
// write it: an interrupt that stopped a repair ends the program as interrupted; else a
// failed write of sfdfix's own output gives 6; else the repair's own status, with
// --batch the highest that any movie would have had alone (7, a target replaced but
// not confirmed on the disk, the highest of them). Each row is a real run.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "core/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// A movie of a batch, by what becomes of it.
enum class Movie {
  Rejected,    // its original does not start with "S"
  WriteFails,  // its target is a link to the full device (POSIX), written in place
  Slow,        // read slowly by the test build (SfdfixHooks.cpp), so an interrupt finds it
  Throws,      // its open throws in the test build: an internal error
  // replaces its target, whose folder's flush then fails in the test build: 7
  NotConfirmed,
};

// The status a row must end with when it ends as interrupted: killed by SIGINT on
// POSIX, 0xC000013A on Windows.
constexpr int kInterrupted = -1000;

struct StatusCase {
  const char* name;
  // A single repair's paths in the fixture folder ({FULL}: a target on a full disk), or else
  // the movies of a batch, in their names' order.
  std::vector<std::string> single;
  std::vector<std::pair<std::string, Movie>> batch;
  bool fullOutput;            // standard output is the system's full device
  const char* interruptWhen;  // interrupted once standard output (with a full output,
                              // standard error) holds this; "" for never
  int status;
  int jobs = 1;
  friend std::ostream& operator<<(std::ostream& os, const StatusCase& c) { return os << c.name; }
};

class StatusOrderTest : public ::testing::TestWithParam<StatusCase> {
 protected:
  void SetUp() override {
    for (const char* folder : {"originals", "downsampled", "targets"})
      fs::create_directory(dir.path() / folder);
    WriteBytes(dir.File("o.sfd"), Pattern(20000, 1, MarkerByte));
    WriteBytes(dir.File("bad.sfd"), Pattern(20000, 3, 'X'));
    WriteBytes(dir.File("d.sfd"), Pattern(SkipSize + 3 * BlockSize + 777, 2));
    WriteBytes(dir.File("slow.sfd"), Pattern(kSlowSize, 5));
    WriteBytes(dir.File("folder-sync-fails.sfd"), Pattern(SkipSize + 3 * BlockSize + 777, 2));
  }

  void AddMovie(const std::string& name, Movie movie) {
    const std::string in = std::string("/") + name;
    WriteBytes(dir.File("originals" + in),
               Pattern(20000, 7, movie == Movie::Rejected ? 'X' : MarkerByte));
    WriteBytes(dir.File("downsampled" + in), Pattern(movie == Movie::Slow ? kSlowSize : 30000, 8));
#ifndef _WIN32
    if (movie == Movie::WriteFails) fs::create_symlink(kFullDevice, dir.path() / "targets" / name);
#endif
  }

  // Large enough that an interrupt comes while the test build still reads it slowly.
  static constexpr size_t kSlowSize = 16 << 20;
  TempDir dir;
};

TEST_P(StatusOrderTest, EndsWithTheStatusThatWins) {
  const StatusCase& c = GetParam();
  std::vector<std::string> args;
  std::optional<FullDisk> disk;  // filled only for a row that writes there
  if (c.batch.empty()) {
    for (const std::string& arg : c.single) {
      if (arg != "{FULL}") {
        args.push_back(arg);
        continue;
      }
      if (disk.emplace().Target().empty())
        GTEST_SKIP() << "no small disk could be mounted here (needs root)";
      args.push_back(disk->Target());
    }
  } else {
    for (const auto& [name, movie] : c.batch) AddMovie(name, movie);
    args = {"--batch", "--jobs", std::to_string(c.jobs), "originals", "downsampled", "targets"};
  }
  ChildOptions options;
  options.workingDir = Utf8(dir.path());
  if (c.fullOutput) options.stdoutFile = kFullDevice;
  options.interruptWhen = c.interruptWhen;
  options.interruptOnErr = c.fullOutput;
#ifndef _WIN32
  options.interruptSignal = SIGINT;
#endif
  // The test build only where a row needs its slow disk or its fault.
  bool hooked = false;
  for (const std::string& arg : c.single)
    hooked = hooked || arg.find("slow") != std::string::npos ||
             arg.find("folder-sync-fails") != std::string::npos;
  for (const auto& [name, movie] : c.batch)
    hooked =
        hooked || movie == Movie::Slow || movie == Movie::Throws || movie == Movie::NotConfirmed;

  const ChildResult result = RunChild(hooked ? SFDFIX_HOOKED_EXE : kSfdfix, args, options);

  const std::string said = "out: " + result.out + "\nerr: " + result.err;
  if (c.status == kInterrupted) {
    ASSERT_TRUE(result.interruptDelivered) << said;
#ifdef _WIN32
    EXPECT_EQ(static_cast<unsigned>(result.status), 0xC000013Au) << said;
#else
    EXPECT_EQ(result.signal, SIGINT) << "status " << result.status << "\n" << said;
#endif
  } else {
    EXPECT_FALSE(result.interruptDelivered);
    EXPECT_EQ(result.signal, 0) << said;
    EXPECT_EQ(result.status, c.status) << said;
  }
}

const StatusCase kStatusCases[] = {
    // One repair: its own status, unless its output failed.
    {"Rejected", {"bad.sfd", "d.sfd", "t.sfd"}, {}, false, "", 1},
    {"RejectedWithAFullOutput", {"bad.sfd", "d.sfd", "t.sfd"}, {}, true, "", 6},
    {"WriteFails", {"o.sfd", "d.sfd", "{FULL}"}, {}, false, "", 4},
    {"WriteFailsWithAFullOutput", {"o.sfd", "d.sfd", "{FULL}"}, {}, true, "", 6},
    {"NotConfirmed", {"o.sfd", "folder-sync-fails.sfd", "t.sfd"}, {}, false, "", 7},
    {"NotConfirmedWithAFullOutput", {"o.sfd", "folder-sync-fails.sfd", "t.sfd"}, {}, true, "", 6},
    // An interrupt that stops the repair wins over all.
    {"Interrupted",
     {"o.sfd", "slow.sfd", "t.sfd"},
     {},
     false,
     "Please wait, creating fixed SFD.\n",
     kInterrupted},
    {"InterruptedWithAFullOutput",
     {"o.sfd", "slow.sfd", "t.sfd"},
     {},
     true,
     "sfdfix: write error: ",
     kInterrupted},
// A batch: the highest of its movies' statuses, unless its output failed (then it
// starts no movie more) or an interrupt stopped one.
#ifndef _WIN32
    {"BatchWriteFailsAndRejected",
     {},
     {{"1 full.sfd", Movie::WriteFails}, {"2 bad.sfd", Movie::Rejected}},
     false,
     "",
     4},
    {"BatchWriteFailsAndRejectedWithAFullOutput",
     {},
     {{"1 full.sfd", Movie::WriteFails}, {"2 bad.sfd", Movie::Rejected}},
     true,
     "",
     6},
    {"BatchWriteFailsInternalErrorAndRejected",
     {},
     {{"1 full.sfd", Movie::WriteFails},
      {"2 throw-here.sfd", Movie::Throws},
      {"3 bad.sfd", Movie::Rejected}},
     false,
     "",
     5},
    {"BatchWriteFailsThenInterrupted",
     {},
     {{"1 full.sfd", Movie::WriteFails}, {"2 slow.sfd", Movie::Slow}},
     false,
     "1 full.sfd: failed: ",
     kInterrupted},
#endif
    // A target replaced but not confirmed on the disk is the highest of a movie's.
    {"BatchNotConfirmedInternalErrorAndRejected",
     {},
     {{"1 folder-sync-fails.sfd", Movie::NotConfirmed},
      {"2 throw-here.sfd", Movie::Throws},
      {"3 bad.sfd", Movie::Rejected}},
     false,
     "",
     7},
    {"BatchRejectedThenInterrupted",
     {},
     {{"1 bad.sfd", Movie::Rejected}, {"2 slow.sfd", Movie::Slow}},
     false,
     "1 bad.sfd: rejected: ",
     kInterrupted},
    // The slow movie runs beside the rejected one, whose line is the first to fail.
    {"BatchRejectedWithAFullOutputThenInterrupted",
     {},
     {{"1 slow.sfd", Movie::Slow}, {"2 bad.sfd", Movie::Rejected}},
     true,
     "sfdfix: write error: ",
     kInterrupted,
     2},
};

INSTANTIATE_TEST_SUITE_P(Sfdfix, StatusOrderTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
