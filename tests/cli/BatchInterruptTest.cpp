// A batch interrupted in the middle of its movies, by a Ctrl+C or a signal: the movies
// that ended keep their lines and targets, the others are as they were, and a movie
// past its last block is still stopped before its replace.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/BatchFixture.h"
#include "cli/ChildProcess.h"
#include "cli/HostFiles.h"
#include "core/TestFiles.h"

#ifndef _WIN32
#include <signal.h>

#include <cstring>
#endif

namespace {

// The lines of an interrupted batch against what it left in TARGETS: every line is a
// movie fixed, the last line on standard error counts them, and TARGETS holds exactly
// those movies, each complete and correct. Returns how many were done.
size_t CheckInterruptedBatch(const BatchTest& t, const ChildResult& result, size_t movies) {
  std::set<std::string> fixed;
  for (size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = result.out.substr(at, end - at);
    const size_t suffix = line.rfind(": fixed");
    EXPECT_EQ(suffix + 7, line.size()) << line;
    if (suffix != std::string::npos) fixed.insert(line.substr(0, suffix));
  }
  EXPECT_EQ(result.err, "sfdfix: batch interrupted: " + std::to_string(fixed.size()) + " of " +
                            std::to_string(movies) +
                            " movies done; the targets of the others are as they were\n");
  EXPECT_EQ(NamesIn(t.targets), fixed) << "a target was left that no line names";
  for (const std::string& name : fixed)
    EXPECT_TRUE(ReadBytes(BatchTest::In(t.targets, name)) == t.model.at(name)) << name;
  return fixed.size();
}

#ifdef _WIN32
// A Ctrl+C on the console of a real batch in the middle of its movies (enough of them
// that the first are put in place while later ones still copy).
TEST_F(BatchTest, CtrlCMidBatchKeepsWhatEnded) {
  constexpr size_t kMovies = 40;
  for (size_t i = 1; i <= kMovies; ++i)
    AddMovie("slow " + std::to_string(100 + i).substr(1) + ".sfd", 1 << 20);
  ChildOptions options;
  options.interruptWhen = ": fixed\n";
  const ChildResult result =
      Run({"--batch", "--jobs", "3", "{O}", "{D}", "{T}"}, options, SFDFIX_HOOKED_EXE);
  if (!result.interruptDelivered) GTEST_SKIP() << "no console event could be delivered here";
  EXPECT_EQ(static_cast<unsigned>(result.status), 0xC000013Au) << result.out << result.err;
  const size_t done = CheckInterruptedBatch(*this, result, kMovies);
  EXPECT_LT(done, kMovies);
}
#endif

#ifndef _WIN32
// A real signal to a real batch in the middle of its movies (the test build's slow
// disk keeps it there): the movies that ended keep their lines and targets, the
// others are as they were, and the program ends by that very signal. Enough movies that
// the first ones are put in place, a few at a time, while later ones still copy.
class BatchSignalTest : public BatchTest, public ::testing::WithParamInterface<int> {};

TEST_P(BatchSignalTest, MidBatchKeepsWhatEndedAndEndsByTheSignal) {
  constexpr size_t kMovies = 40;
  for (size_t i = 1; i <= kMovies; ++i)
    AddMovie("slow " + std::to_string(100 + i).substr(1) + ".sfd", 1 << 20);
  ChildOptions options;
  options.interruptWhen = ": fixed\n";
  options.interruptSignal = GetParam();
  const ChildResult result =
      Run({"--batch", "--jobs", "3", "{O}", "{D}", "{T}"}, options, SFDFIX_HOOKED_EXE);
  EXPECT_EQ(result.signal, GetParam()) << result.status << result.out << result.err;
  const size_t done = CheckInterruptedBatch(*this, result, kMovies);
  EXPECT_GE(done, 1u);
  EXPECT_LT(done, kMovies);
}

INSTANTIATE_TEST_SUITE_P(Batch, BatchSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& testInfo) {
                           return std::string(strsignal(testInfo.param));
                         });

// The shipped program on large movies: wherever the signal falls, every target is
// complete and correct or was never made.
TEST_F(BatchTest, InterruptedLargeBatchLeavesOnlyWholeTargets) {
  constexpr size_t kMovies = 16;
  for (size_t i = 1; i <= kMovies; ++i)
    AddMovie("Movie " + std::to_string(100 + i).substr(1) + ".sfd", 8 << 20);
  ChildOptions options;
  options.interruptWhen = ": fixed\n";
  options.interruptSignal = SIGINT;
  const ChildResult result = Run({"--batch", "--jobs", "2", "{O}", "{D}", "{T}"}, options);
  if (result.signal == 0) {
    // It ended before the signal came: then as any batch.
    EXPECT_EQ(result.status, 0) << result.err;
    return;
  }
  EXPECT_EQ(result.signal, SIGINT);
  CheckInterruptedBatch(*this, result, kMovies);
}
#endif

#ifndef _WIN32
// An interrupt that comes once the last movie is past its last block (this one has no
// block after its header, and its original is read slowly) still stops it before its
// replace: a finished copy not yet in place is discarded, and the old target stays.
TEST_F(BatchTest, InterruptAfterTheLastBlockStopsTheMovieBeforeItsReplace) {
  AddMovie("slow.sfd", SkipSize);
  fs::create_directory(targets);
  const Bytes old = Pattern(100, 77);
  WriteBytes(In(targets, "slow.sfd"), old);
  ChildOptions options;
  options.stderrTerminal = true;
  options.interruptOnErr = true;
  options.interruptWhen = "copying slow.sfd";
  options.interruptSignal = SIGTERM;
  const ChildResult result = Run(kBatch, options, SFDFIX_HOOKED_EXE);
  EXPECT_TRUE(result.interruptDelivered);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("sfdfix: batch interrupted: 0 of 1 movies done; the targets of the "
                            "others are as they were"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(ReadBytes(In(targets, "slow.sfd")) == old);
  EXPECT_EQ(NamesIn(targets), (std::set<std::string>{"slow.sfd"}));
}
#endif

}  // namespace
