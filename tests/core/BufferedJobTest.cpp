// The repair job over buffered streams: success is claimed only once every byte is
// in the target, and a write that fails when a buffer goes to the disk, mid-copy or
// at the very end, ends the job as a short write does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/TestFiles.h"
#include "platform/files/FileStream.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const char kSuccessLine[] = "Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy it.";

class BufferedJobTest : public ::testing::Test {
 protected:
  TempDir dir;
  ErrorBoxRecorder errorBoxes;

  RepairPaths Paths() const { return dir.JobPaths(); }
};

class SuccessAfterLastByteTest : public BufferedJobTest,
                                 public ::testing::WithParamInterface<size_t> {};

TEST_P(SuccessAfterLastByteTest, TargetIsCompleteWhenSuccessIsClaimed) {
  const RepairPaths paths = Paths();
  const Bytes original = Pattern(HeaderSize, 50, MarkerByte);
  const Bytes downsampled = Pattern(GetParam(), 51);
  WriteBytes(paths.original, original);
  WriteBytes(paths.downsampled, downsampled);
  const Bytes expected = ExpectedTarget(original, downsampled);

  // The target's size on disk at the moment the job claims success.
  auto sizeAtSuccess = std::make_shared<std::uintmax_t>(0);
  JobOptions options;
  options.onLog = [sizeAtSuccess, target = paths.target](const std::string& line) {
    if (line != kSuccessLine) return;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(FromUtf8(target), error);
    *sizeAtSuccess = error ? 0 : size;
  };
  StartedJob job = StartJob(paths, std::move(options));
  job.Wait();

  EXPECT_EQ(*sizeAtSuccess, expected.size());
  EXPECT_THAT(errorBoxes.Boxes(), IsEmpty());
  EXPECT_TRUE(ReadBytes(paths.target) == expected);
}

constexpr size_t kWriteBuffer = TFileStream::WriteBufferSize;
constexpr size_t kReadBuffer = TFileStream::ReadBufferSize;

INSTANTIATE_TEST_SUITE_P(
    BodySizes, SuccessAfterLastByteTest,
    ::testing::Values(
        // A body smaller than one buffer, exactly some buffers, and one that ends with
        // a short block in a partly filled buffer.
        size_t{SkipSize + 2048}, SkipSize + kWriteBuffer, SkipSize + 3 * kWriteBuffer,
        SkipSize + kReadBuffer + kWriteBuffer + 777, SkipSize + 2 * kReadBuffer + 1),
    [](const auto& testInfo) { return "downsampled" + std::to_string(testInfo.param); });

#ifndef _WIN32

// A file-size limit on this process: the disk fills after `bytes`. Writes beyond it
// fail with EFBIG once SIGXFSZ is ignored. Restores both on the way out.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

#endif

struct DiskFillsCase {
  const char* name;
  size_t downsampledSize;
  size_t targetRoom;  // bytes the target may have before the disk is full
  bool headerWritten;
  friend std::ostream& operator<<(std::ostream& out, const DiskFillsCase& c) {
    return out << c.name;
  }
};

class DiskFillsTest : public BufferedJobTest,
                      public ::testing::WithParamInterface<DiskFillsCase> {};

TEST_P(DiskFillsTest, EndsWithFailureLineAndWriteErrorBox) {
#ifdef _WIN32
  GTEST_SKIP() << "a disk that fills part way is had from a file-size limit, on POSIX only";
#else
  const DiskFillsCase& c = GetParam();
  const RepairPaths paths = Paths();
  WriteBytes(paths.original, Pattern(HeaderSize, 52, MarkerByte));
  WriteBytes(paths.downsampled, Pattern(c.downsampledSize, 53));
  const Bytes older = Pattern(40000, 54);  // the last good repair
  WriteBytes(paths.target, older);

  std::shared_ptr<JobRecord> record;
  {
    FileSizeLimit limit(c.targetRoom);
    record = RunJob(paths);
  }

  if (c.headerWritten) {
    EXPECT_THAT(record->log,
                ElementsAre("Verifing SFD", "Rearranging Header.", "Header rearranged and fixed",
                            "Please wait, creating fixed SFD.", kFailedLine));
  } else {
    EXPECT_THAT(record->log, ElementsAre("Verifing SFD", "Rearranging Header.", kFailedLine));
  }
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].className, std::string("EWriteError"));
  EXPECT_EQ(boxes[0].message, "Cannot write file " + paths.target);
  EXPECT_TRUE(ReadBytes(paths.target) == older);
  EXPECT_EQ(EntriesIn(dir.path()).size(), 3u) << "the new file was left behind";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    WhereTheDiskFills, DiskFillsTest,
    ::testing::Values(DiskFillsCase{"InTheHeader", SkipSize + 5 * kWriteBuffer, 1000, false},
                      // A buffer flushed inside the copy loop comes back short.
                      DiskFillsCase{"MidCopy", SkipSize + 5 * kWriteBuffer,
                                    HeaderSize + kWriteBuffer + 100, true},
                      // Every block fits in the buffer; only the flush after the loop fails.
                      DiskFillsCase{"AtTheLastFlush", SkipSize + kWriteBuffer + 10000,
                                    HeaderSize + kWriteBuffer + 5000, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
