// What a batch does to its inputs: not one byte of them changes, batch after batch;
// movies named as devices are files like any other; and a movie that another program
// writes to while it is copied fails with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/BatchFixture.h"
#include "cli/ChildProcess.h"
#include "cli/CliText.h"
#include "cli/HostFiles.h"
#include "core/TestFiles.h"

namespace {

// Batch after batch over the same inputs, some of them aimed at the inputs
// themselves: not one byte of an original or a downsampled movie changes.
TEST_F(BatchTest, InputsAreByteForByteUnchangedAfterEveryBatch) {
  ThreeMovies();
  AddMovie("Logo.sfd", 30000, "", false);
  WriteBytes(In(downsampled, "Ending.sfd"), Pattern(9000, 60));
  fs::create_directory(targets);
  // A target that is a second name of its own movie's downsampled file.
  fs::create_hard_link(downsampled / FromUtf8("Intro.sfd"), targets / FromUtf8("Intro.sfd"));
  const auto originalsBefore = Snapshot(originals);
  const auto downsampledBefore = Snapshot(downsampled);

  const std::vector<std::vector<std::string>> batches = {
      kBatch,
      kBatch,
      {"--batch", "--jobs", "4", "{O}", "{D}", "{T}"},
      {"--batch", "--jobs", "4", "{O}", "{D}", "{O}"},
      {"--batch", "{O}", "{D}", "{D}{/}."},
      // Each movie's original and downsampled file are then one file.
      {"--batch", "--jobs", "3", "{D}", "{D}", "{T}"},
  };
  for (const auto& batch : batches) {
    const ChildResult result = Run(batch);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(Snapshot(originals), originalsBefore) << "after " << result.out << result.err;
    EXPECT_EQ(Snapshot(downsampled), downsampledBefore) << "after " << result.out << result.err;
  }
  const ChildResult last = Run(kBatch);
  EXPECT_NE(last.out.find("Intro.sfd: failed: Cannot create file " + In(targets, "Intro.sfd")),
            std::string::npos)
      << last.out;
}

#ifdef _WIN32
// Movie files named as devices (aux.sfd, nul.sfd) are files like any other in a
// folder: the batch opens each listed file by its \\?\ path, and names it as the
// user did. The test too reaches them only through \\?\ paths.
TEST_F(BatchTest, MoviesNamedAsDevicesAreRepaired) {
  const auto extended = [](const fs::path& path) {
    return Utf8(fs::path(L"\\\\?\\" + fs::absolute(path).wstring()));
  };
  const char* const names[] = {"Intro.sfd", "aux.sfd", "nul.sfd"};
  std::map<std::string, Bytes> expected;
  uint32_t seed = 200;
  for (const char* name : names) {
    const Bytes original = Pattern(40000, seed, MarkerByte);
    const Bytes body = MoviePattern(30000 + seed, seed + 1);
    seed += 2;
    WriteBytes(extended(originals / name), original);
    WriteBytes(extended(downsampled / name), body);
    expected[name] = ExpectedTarget(original, body);
  }
  const ChildResult result = Run(kBatch);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Lines({"Intro.sfd: fixed", "aux.sfd: fixed", "nul.sfd: fixed",
                               "3 fixed, 0 rejected, 0 failed, 0 skipped"}));
  EXPECT_EQ(result.err, "");
  for (const char* name : names) {
    EXPECT_TRUE(fs::exists(fs::path(FromUtf8(extended(targets / name))))) << name;
    if (fs::exists(fs::path(FromUtf8(extended(targets / name))))) {
      EXPECT_TRUE(ReadBytes(extended(targets / name)) == expected[name]) << name;
    }
  }
  for (const fs::path& folder : {originals, downsampled, targets}) {
    for (const char* name : names) {
      std::error_code ignored;
      fs::remove(FromUtf8(extended(folder / name)), ignored);
    }
  }
}
#endif

#ifndef _WIN32
// A movie that another program cuts short or writes to while it is copied (the test
// build does that to it at its first read) fails with the reason; the others are fixed.
TEST_F(BatchTest, AMovieWrittenToWhileCopiedFailsWithItsReason) {
  ThreeMovies();
  // Their originals under 1 MiB, which the test build's meddling leaves alone.
  for (const char* name : {"cut-short.sfd", "grows.sfd"}) {
    AddOriginal(name, Pattern(20000, 30, MarkerByte));
    WriteBytes(In(downsampled, name), Pattern(3 << 20, 31));
  }
  const ChildResult result = Run(kBatch, {}, SFDFIX_HOOKED_EXE);
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out,
            Lines({"Intro.sfd: fixed", Replace(kPeliculaFixed, Placeholders()),
                   "cut-short.sfd: failed: Cannot read file " + In(downsampled, "cut-short.sfd") +
                       ": the file ended early",
                   "grows.sfd: failed: Cannot read file " + In(downsampled, "grows.sfd") +
                       ": the file changed while it was read",
                   "Фильм 🎬.sfd: fixed", "3 fixed, 0 rejected, 2 failed, 0 skipped"}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(NamesIn(targets),
            (std::set<std::string>{"Intro.sfd", "Película 02.sfd", "Фильм 🎬.sfd"}));
}
#endif

}  // namespace
