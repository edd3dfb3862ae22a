// Many jobs at once: on distinct files every target comes out right; on one shared
// original each job either succeeds with a right target or fails at its first open,
// and the shared log loses no line. Nothing may deadlock.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/Reliability.h"
#include "core/TestFiles.h"

namespace fs = std::filesystem;

namespace {

struct Inputs {
  Bytes original;
  Bytes downsampled;
};

// A job that writes its lines into `log` as job number `job`.
JobOptions Logged(int job, std::shared_ptr<SharedLog> log) {
  JobOptions options;
  options.job = job;
  options.sharedLog = std::move(log);
  return options;
}

class LoadTest : public ::testing::Test {
 protected:
  TempDir dir;
  ErrorBoxRecorder errorBoxes;
  std::mt19937_64 random{7};

  // Inputs of varied sizes, a few hundred KiB each, so that the jobs overlap.
  Inputs MakeInputs() {
    Bytes original = RandomBytes(12288 + random() % 20000, random);
    original[0] = 'S';
    return {std::move(original), RandomBytes(6144 + random() % (400 << 10), random)};
  }
};

TEST_F(LoadTest, SixtyFourJobsOnDistinctFilesAllWriteTheRightTarget) {
  constexpr int kJobs = 64;
  ReportFigure("Load", "jobs at once on distinct files, every target right", kJobs);
  auto log = std::make_shared<SharedLog>();
  std::vector<Inputs> inputs;
  std::vector<RepairPaths> paths;
  for (int i = 0; i < kJobs; ++i) {
    const std::string n = std::to_string(i);
    paths.push_back({dir.File("original" + n + ".sfd"), dir.File("downsampled" + n + ".sfd"),
                     dir.File("fixed" + n + ".sfd")});
    inputs.push_back(MakeInputs());
    WriteBytes(paths[i].original, inputs[i].original);
    WriteBytes(paths[i].downsampled, inputs[i].downsampled);
  }

  std::vector<StartedJob> jobs;
  for (int i = 0; i < kJobs; ++i) jobs.push_back(StartJob(paths[i], Logged(i, log)));
  for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(EndsInTime(jobs[i])) << "job " << i << " hangs";

  EXPECT_TRUE(errorBoxes.Boxes().empty());
  EXPECT_EQ(log->lines.size(), kJobs * kSuccessLines.size());
  for (int i = 0; i < kJobs; ++i) {
    SCOPED_TRACE("job " + std::to_string(i));
    EXPECT_EQ(log->Of(i), kSuccessLines);
    EXPECT_EQ(
        CompareWithModel(ReadBytes(paths[i].target), inputs[i].original, inputs[i].downsampled),
        "");
    EXPECT_TRUE(ReadBytes(paths[i].original) == inputs[i].original);
    EXPECT_TRUE(ReadBytes(paths[i].downsampled) == inputs[i].downsampled);
  }
}

TEST_F(LoadTest, SixteenJobsOnOneOriginalEachSucceedOrFailAtTheirFirstOpen) {
  constexpr int kJobs = 16;
  constexpr int kRounds = 8;
  ReportFigure("Load", "jobs at once on one original (16 at a time), each right or refused",
               kJobs * kRounds);
  const Inputs shared = MakeInputs();
  const std::string original = dir.File("original.sfd");
  WriteBytes(original, shared.original);
  std::vector<Bytes> downsampled;
  for (int i = 0; i < kJobs; ++i) {
    downsampled.push_back(MakeInputs().downsampled);
    WriteBytes(dir.File("downsampled" + std::to_string(i) + ".sfd"), downsampled[i]);
  }

  int succeeded = 0;
  int failed = 0;
  // Several rounds, since which jobs collide depends on how the threads run.
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ErrorBoxRecorder boxesOfThisRound;
    auto log = std::make_shared<SharedLog>();
    std::vector<RepairPaths> paths;
    std::vector<StartedJob> jobs;
    for (int i = 0; i < kJobs; ++i) {
      const std::string n = std::to_string(i);
      paths.push_back({original, dir.File("downsampled" + n + ".sfd"),
                       dir.File("fixed" + std::to_string(round) + "-" + n + ".sfd")});
    }
    for (int i = 0; i < kJobs; ++i) jobs.push_back(StartJob(paths[i], Logged(i, log)));
    for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(EndsInTime(jobs[i])) << "job " << i << " hangs";

    int failedThisRound = 0;
    for (int i = 0; i < kJobs; ++i) {
      SCOPED_TRACE("job " + std::to_string(i));
      const auto jobLog = log->Of(i);
      if (jobLog.empty()) {
        // Failed at its first open: it read one field and created nothing.
        ++failedThisRound;
        EXPECT_EQ(jobs[i].record->fieldsRead, std::vector<std::string>{"original"});
        EXPECT_FALSE(fs::exists(FromUtf8(paths[i].target)));
      } else {
        ++succeeded;
        EXPECT_EQ(jobLog, kSuccessLines);
        EXPECT_EQ(CompareWithModel(ReadBytes(paths[i].target), shared.original, downsampled[i]),
                  "");
      }
    }
    failed += failedThisRound;
    const auto boxes = boxesOfThisRound.Boxes();
    ASSERT_EQ(boxes.size(), static_cast<size_t>(failedThisRound));
    for (const auto& box : boxes) {
      EXPECT_EQ(box.className, "EFOpenError");
      EXPECT_EQ(box.message, "Cannot open file " + original);
    }
    EXPECT_EQ(log->lines.size(), (kJobs - failedThisRound) * kSuccessLines.size());
  }
  EXPECT_GT(succeeded, 0);
  EXPECT_TRUE(ReadBytes(original) == shared.original);
  EXPECT_TRUE(IsReleased(original));
  std::printf("%d jobs succeeded, %d failed at their first open\n", succeeded, failed);
}

}  // namespace
