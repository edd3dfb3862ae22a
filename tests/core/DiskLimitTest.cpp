// A disk that fills up under a running job: this program runs under a real limit on
// the size of the files it may write (set from outside, see with-file-limit.sh), so
// the target's writes start failing at a chosen byte, in the header or in the body,
// and the target must stay as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/Reliability.h"
#include "core/TestFiles.h"

namespace {

int64_t FileSizeLimit() {
  const char* limit = std::getenv("PALVORIN_FILE_SIZE_LIMIT");
  return limit != nullptr ? std::strtoll(limit, nullptr, 10) : -1;
}

TEST(DiskLimitTest, FullDiskEndsWithFailureLineAndWriteErrorBox) {
  const int64_t limit = FileSizeLimit();
  ASSERT_GT(limit, 0) << "run through with-file-limit.sh with PALVORIN_FILE_SIZE_LIMIT set";
  ReportFigure("Faults", "a disk that fills up in the header or in the middle of the body", 1);
  TempDir dir;
  ErrorBoxRecorder errorBoxes;
  const RepairPaths paths = dir.JobPaths();
  // The inputs stay below the limit; the target, 6144 bytes longer than the
  // downsampled file, goes past it.
  const size_t below = static_cast<size_t>(limit - 1);
  const Bytes original = Pattern(std::min<size_t>(below, 20000), 51, MarkerByte);
  const Bytes downsampled = Pattern(below, 52);
  WriteBytes(paths.original, original);
  WriteBytes(paths.downsampled, downsampled);

  const auto record = RunJob(paths);

  const auto log = record->Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), kFailedLine);
  EXPECT_EQ(std::count(log.begin(), log.end(), kSuccessLines.back()), 0);
  // With room for the header the failure comes in the body, after its lines.
  if (limit > HeaderSize) {
    EXPECT_EQ(std::count(log.begin(), log.end(), "Header rearranged and fixed"), 1);
  }
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].className, "EWriteError");
  EXPECT_EQ(boxes[0].message, "Cannot write file " + paths.target);
  // A new name stays free, and nothing of the new file is left beside it.
  EXPECT_FALSE(BytesIfAny(paths.target).has_value());
  EXPECT_EQ(EntriesIn(dir.path()).size(), 2u);
  EXPECT_TRUE(ReadBytes(paths.original) == original);
  EXPECT_TRUE(ReadBytes(paths.downsampled) == downsampled);
  for (const std::string& path : {paths.original, paths.downsampled, paths.target})
    EXPECT_TRUE(IsReleased(path)) << path << " is still held";
}

}  // namespace
