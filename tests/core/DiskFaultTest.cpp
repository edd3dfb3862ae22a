// Reads and writes that fail the way a failing disk makes them fail, injected under the
// file handle in this test program only: the job must end with the failure line and
// the error box, never with success (and never spin), and leave its inputs and the
// old target as they were.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <mutex>

#include "core/Reliability.h"
#include "core/TestFiles.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/system/Handles_win.h"

#include "platform/system/Utf_win.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

// Answers a read itself when it reaches the planned offset of the planned file, and a
// write when it reaches the planned offset of the file written.
bool InjectReadFault(intptr_t native, void* buffer, int64_t count, int64_t* result) noexcept;
bool InjectWriteFault(intptr_t native, const void* buffer, int64_t count, int64_t* result) noexcept;
int InjectFlushFault(intptr_t native) noexcept;
int InjectFolderFlushFault() noexcept;

namespace {

enum class FaultKind {
  Error,    // the read fails outright
  Nothing,  // the read returns no byte, as at an end that is not there
  Short,    // the bytes before the bad spot come back, then the next read fails
  Flush,    // every write goes through, and the flush of the finished file fails (EIO)
  // the new file replaces the target, and the flush of its folder fails (EIO)
  FolderFlush,
};

// Which file fails where: the test's own record of the fault it planned.
struct FaultPlan {
  std::mutex mutex;
  bool armed = false;
  bool inWrites = false;  // the target's writes fail, not the planned file's reads
  uint64_t fileId[2] = {};
  int64_t offset = 0;
  FaultKind kind = FaultKind::Error;
  int fired = 0;
};

FaultPlan& Plan() {
  static FaultPlan plan;
  return plan;
}

#ifdef _WIN32
bool IdOf(HANDLE handle, uint64_t id[2]) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  id[0] = info.dwVolumeSerialNumber;
  id[1] = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}
bool IdOfPath(const std::string& path, uint64_t id[2]) {
  const KernelHandle file(CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Get() != nullptr && IdOf(file.Get(), id);
}
bool IdOfNative(intptr_t native, uint64_t id[2]) {
  return IdOf(reinterpret_cast<HANDLE>(native), id);
}
int64_t PositionOf(intptr_t native) {
  LARGE_INTEGER zero{}, at{};
  return SetFilePointerEx(reinterpret_cast<HANDLE>(native), zero, &at, FILE_CURRENT) ? at.QuadPart
                                                                                     : -1;
}
int64_t RealRead(intptr_t native, void* buffer, int64_t count) {
  DWORD got = 0;
  return ReadFile(reinterpret_cast<HANDLE>(native), buffer, static_cast<DWORD>(count), &got,
                  nullptr)
             ? got
             : -1;
}
#else
bool IdOfStat(const struct stat& info, uint64_t id[2]) {
  id[0] = info.st_dev;
  id[1] = info.st_ino;
  return true;
}
bool IdOfPath(const std::string& path, uint64_t id[2]) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && IdOfStat(info, id);
}
bool IdOfNative(intptr_t native, uint64_t id[2]) {
  struct stat info {};
  return ::fstat(static_cast<int>(native), &info) == 0 && IdOfStat(info, id);
}
int64_t PositionOf(intptr_t native) {
  return ::lseek(static_cast<int>(native), 0, SEEK_CUR);
}
int64_t RealRead(intptr_t native, void* buffer, int64_t count) {
  return ::read(static_cast<int>(native), buffer, static_cast<size_t>(count));
}
#endif

}  // namespace

int InjectFlushFault(intptr_t) noexcept {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  if (!plan.armed || plan.kind != FaultKind::Flush) return 0;
  ++plan.fired;
#ifdef _WIN32
  return ERROR_IO_DEVICE;
#else
  return EIO;
#endif
}

int InjectFolderFlushFault() noexcept {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  if (!plan.armed || plan.kind != FaultKind::FolderFlush) return 0;
  ++plan.fired;
#ifdef _WIN32
  return ERROR_IO_DEVICE;
#else
  return EIO;
#endif
}

bool InjectWriteFault(intptr_t native, const void*, int64_t count, int64_t* result) noexcept {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  if (plan.kind == FaultKind::Flush || plan.kind == FaultKind::FolderFlush) return false;
  // Only a target is ever written: the new file, which has no name to plan it by.
  const int64_t at = PositionOf(native);
  if (!plan.armed || !plan.inWrites || at < 0 || at + count <= plan.offset) return false;
  ++plan.fired;
  // Stored nothing, or failed outright; a write never comes back short here.
  *result = plan.kind == FaultKind::Nothing ? 0 : -1;
  return true;
}

bool InjectReadFault(intptr_t native, void* buffer, int64_t count, int64_t* result) noexcept {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  uint64_t id[2];
  if (!plan.armed || plan.inWrites || !IdOfNative(native, id) || id[0] != plan.fileId[0] ||
      id[1] != plan.fileId[1])
    return false;
  const int64_t at = PositionOf(native);
  if (at < 0 || at + count <= plan.offset) return false;
  ++plan.fired;
  switch (plan.kind) {
    case FaultKind::Error:
      *result = -1;
      break;
    case FaultKind::Nothing:
      *result = 0;
      break;
    case FaultKind::Short:
      *result = at < plan.offset ? RealRead(native, buffer, plan.offset - at) : -1;
      break;
    case FaultKind::Flush:
    case FaultKind::FolderFlush:
      return false;  // a read never flushes
  }
  return true;
}

namespace {

struct DiskFaultCase {
  const char* name;
  enum Where { InOriginal, InDownsampled, InTarget } where;
  int64_t offset;  // the first byte that cannot be read, or written
  FaultKind kind;
  friend std::ostream& operator<<(std::ostream& out, const DiskFaultCase& c) {
    return out << c.name;
  }
};

class DiskFaultTest : public ::testing::TestWithParam<DiskFaultCase> {
 protected:
  TempDir dir;
  ErrorBoxRecorder errorBoxes;

  void TearDown() override {
    std::lock_guard<std::mutex> lock(Plan().mutex);
    Plan().armed = false;
  }
};

TEST_P(DiskFaultTest, EndsWithFailureLineAndErrorBox) {
  const DiskFaultCase& c = GetParam();
  ReportFigure("Faults",
               c.kind == FaultKind::Flush ? "a flush of the finished file that fails"
               : c.kind == FaultKind::FolderFlush
                   ? "a flush of the folder that fails after the replace"
               : c.where == DiskFaultCase::InTarget
                   ? "a write that fails or stores nothing in the middle of the body"
                   : "a read that fails in the header or in the middle of the body",
               1);
  const RepairPaths paths = dir.JobPaths();
  const Bytes original = Pattern(30000, 41, MarkerByte);
  const Bytes downsampled = Pattern(6144 + 60 * 2048 + 500, 42);
  WriteBytes(paths.original, original);
  WriteBytes(paths.downsampled, downsampled);
  const Bytes older = Pattern(70000, 43);  // the last good repair
  WriteBytes(paths.target, older);
  const std::string& failing = c.where == DiskFaultCase::InOriginal      ? paths.original
                               : c.where == DiskFaultCase::InDownsampled ? paths.downsampled
                                                                         : paths.target;
  {
    std::lock_guard<std::mutex> lock(Plan().mutex);
    Plan().inWrites = c.where == DiskFaultCase::InTarget;
    ASSERT_TRUE(Plan().inWrites || IdOfPath(failing, Plan().fileId));
    Plan().offset = c.offset;
    Plan().kind = c.kind;
    Plan().fired = 0;
    Plan().armed = true;
  }

  StartedJob job = StartJob(paths);
  ASSERT_TRUE(EndsInTime(job)) << "the job spins on the fault";

  EXPECT_GT(Plan().fired, 0) << "the planned fault was never reached";
  const auto log = job.record->Log();
  ASSERT_FALSE(log.empty());
  // After the replace the target holds the whole repair: never "left as it was".
  const bool replaced = c.kind == FaultKind::FolderFlush;
  EXPECT_EQ(log.back(), replaced ? kNotConfirmedLine : kFailedLine);
  EXPECT_EQ(job.record->end, replaced ? JobEnd::NotConfirmed : JobEnd::CopyFailed);
  EXPECT_EQ(std::count(log.begin(), log.end(), kSuccessLines.back()), 0);
  EXPECT_TRUE(job.record->warnings.empty()) << "a disk error is no wrong original";
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  if (c.where == DiskFaultCase::InTarget) {
    EXPECT_EQ(boxes[0].className, "EWriteError");
    EXPECT_EQ(boxes[0].message, "Cannot write file " + failing);
  } else {
    EXPECT_EQ(boxes[0].className, "EReadError");
    EXPECT_EQ(boxes[0].message, "Cannot read file " + failing);
  }
  // The old target keeps every byte, or the whole repair took its place; nothing is
  // left beside it, and the inputs are as they were.
  EXPECT_TRUE(ReadBytes(paths.target) ==
              (replaced ? ExpectedTarget(original, downsampled) : older));
  EXPECT_EQ(EntriesIn(dir.path()).size(), 3u);
  EXPECT_TRUE(ReadBytes(paths.original) == original);
  EXPECT_TRUE(ReadBytes(paths.downsampled) == downsampled);
  for (const std::string& path : {paths.original, paths.downsampled, paths.target})
    EXPECT_TRUE(IsReleased(path)) << path << " is still held";
}

constexpr int64_t kInTheBody = 6144 + 20 * 2048 + 100;

INSTANTIATE_TEST_SUITE_P(
    InjectedUnderTheHandle, DiskFaultTest,
    ::testing::Values(
        DiskFaultCase{"BodyReadFails", DiskFaultCase::InDownsampled, kInTheBody, FaultKind::Error},
        DiskFaultCase{"BodyReadYieldsNothing", DiskFaultCase::InDownsampled, kInTheBody,
                      FaultKind::Nothing},
        DiskFaultCase{"BodyReadStopsShort", DiskFaultCase::InDownsampled, kInTheBody,
                      FaultKind::Short},
        DiskFaultCase{"BodyReadFailsInTheLastBlock", DiskFaultCase::InDownsampled,
                      6144 + 60 * 2048 + 10, FaultKind::Short},
        DiskFaultCase{"HeaderReadFails", DiskFaultCase::InOriginal, 0, FaultKind::Error},
        DiskFaultCase{"HeaderReadStopsShort", DiskFaultCase::InOriginal, 5000, FaultKind::Short},
        // Offsets in the target: past the header, so the body's writes meet the fault.
        DiskFaultCase{"BodyWriteFails", DiskFaultCase::InTarget, 12288 + 20 * 2048,
                      FaultKind::Error},
        DiskFaultCase{"BodyWriteStoresNothing", DiskFaultCase::InTarget, 12288 + 20 * 2048,
                      FaultKind::Nothing},
        // Every byte written, and the disk fails to keep them: no replace, no success.
        DiskFaultCase{"FlushOfTheFinishedFileFails", DiskFaultCase::InTarget, 0, FaultKind::Flush},
        // The replace done, and its folder's flush fails: replaced, but not confirmed.
        DiskFaultCase{"FlushOfTheFolderFailsAfterTheReplace", DiskFaultCase::InTarget, 0,
                      FaultKind::FolderFlush}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
