// Reads that fail the way a failing disk makes them fail, injected under the file
// handle in this test program only: the job must end with the failure line and a
// read-error box, never with success, and leave its inputs as they were.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <mutex>

#include "core/Reliability.h"
#include "core/TestFiles.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/Handles.h"

#include "platform/win32/Utf.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

// Answers a read itself when it reaches the planned offset of the planned file.
bool InjectReadFault(intptr_t native, void* buffer, int64_t count, int64_t* result) noexcept;

namespace {

enum class FaultKind {
  Error,    // the read fails outright
  Nothing,  // the read returns no byte, as at an end that is not there
  Short,    // the bytes before the bad spot come back, then the next read fails
};

// Which file fails where: the test's own record of the fault it planned.
struct FaultPlan {
  std::mutex mutex;
  bool armed = false;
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

bool InjectReadFault(intptr_t native, void* buffer, int64_t count, int64_t* result) noexcept {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  uint64_t id[2];
  if (!plan.armed || !IdOfNative(native, id) || id[0] != plan.fileId[0] || id[1] != plan.fileId[1])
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
  }
  return true;
}

namespace {

struct ReadFaultCase {
  const char* name;
  bool inOriginal;  // else in the downsampled file
  int64_t offset;   // the first byte that cannot be read
  FaultKind kind;
  friend std::ostream& operator<<(std::ostream& out, const ReadFaultCase& c) {
    return out << c.name;
  }
};

class ReadFaultTest : public ::testing::TestWithParam<ReadFaultCase> {
 protected:
  TempDir dir;
  ErrorBoxRecorder errorBoxes;

  void TearDown() override {
    std::lock_guard<std::mutex> lock(Plan().mutex);
    Plan().armed = false;
  }
};

TEST_P(ReadFaultTest, EndsWithFailureLineAndReadErrorBox) {
  const ReadFaultCase& c = GetParam();
  ReportFigure("Faults", "a read that fails in the header or in the middle of the body", 1);
  const RepairPaths paths = dir.JobPaths();
  const Bytes original = Pattern(30000, 41, MarkerByte);
  const Bytes downsampled = Pattern(6144 + 60 * 2048 + 500, 42);
  WriteBytes(paths.original, original);
  WriteBytes(paths.downsampled, downsampled);
  const Bytes older = Pattern(70000, 43);  // the last good repair
  WriteBytes(paths.target, older);
  const std::string& failing = c.inOriginal ? paths.original : paths.downsampled;
  {
    std::lock_guard<std::mutex> lock(Plan().mutex);
    ASSERT_TRUE(IdOfPath(failing, Plan().fileId));
    Plan().offset = c.offset;
    Plan().kind = c.kind;
    Plan().fired = 0;
    Plan().armed = true;
  }

  const auto record = RunJob(paths);

  EXPECT_GT(Plan().fired, 0) << "the planned fault was never reached";
  const auto log = record->Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), kFailedLine);
  EXPECT_EQ(std::count(log.begin(), log.end(), kSuccessLines.back()), 0);
  EXPECT_TRUE(record->warnings.empty()) << "a read error is no wrong original";
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].className, "EReadError");
  EXPECT_EQ(boxes[0].message, "Cannot read file " + failing);
  // The old target keeps every byte, nothing is left beside it, and the inputs are as
  // they were.
  EXPECT_TRUE(ReadBytes(paths.target) == older);
  EXPECT_EQ(EntriesIn(dir.path()).size(), 3u);
  EXPECT_TRUE(ReadBytes(paths.original) == original);
  EXPECT_TRUE(ReadBytes(paths.downsampled) == downsampled);
  for (const std::string& path : {paths.original, paths.downsampled, paths.target})
    EXPECT_TRUE(IsReleased(path)) << path << " is still held";
}

INSTANTIATE_TEST_SUITE_P(
    InjectedUnderTheHandle, ReadFaultTest,
    ::testing::Values(
        ReadFaultCase{"BodyReadFails", false, 6144 + 20 * 2048 + 100, FaultKind::Error},
        ReadFaultCase{"BodyReadYieldsNothing", false, 6144 + 20 * 2048 + 100, FaultKind::Nothing},
        ReadFaultCase{"BodyReadStopsShort", false, 6144 + 20 * 2048 + 100, FaultKind::Short},
        ReadFaultCase{"BodyReadFailsInTheLastBlock", false, 6144 + 60 * 2048 + 10,
                      FaultKind::Short},
        ReadFaultCase{"HeaderReadFails", true, 0, FaultKind::Error},
        ReadFaultCase{"HeaderReadStopsShort", true, 5000, FaultKind::Short}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
