// The repair job end to end on real files: the target's bytes, the log lines of
// each path, the warning for a wrong original and the error box of each failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "core/TestFiles.h"
#include "platform/files/FileStream.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Each test gets a fresh folder and a recorder that is armed for the whole test. Paths() gives the
// same three names at every call, so a test may spoil its own copy and still ask for the proper
// names afterwards.
class RepairJobTest : public ::testing::Test {
 protected:
  TempDir dir;
  ErrorBoxRecorder errorBoxes;

  RepairPaths Paths() const { return dir.JobPaths(); }
};

struct LayoutCase {
  size_t originalSize;
  size_t downsampledSize;
  friend std::ostream& operator<<(std::ostream& out, const LayoutCase& c) {
    return out << c.originalSize << "-byte original, " << c.downsampledSize << "-byte downsampled";
  }
};

// The parameter comes in through WithParamInterface, since RepairJobTest already derives from
// ::testing::Test and TestWithParam would bring in that base a second time.
class TargetLayoutTest : public RepairJobTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TargetLayoutTest, TargetIsHeaderOfOriginalThenBodyOfDownsampled) {
  const RepairPaths paths = Paths();
  const Bytes original = Pattern(GetParam().originalSize, 1, MarkerByte);
  const Bytes downsampled = Pattern(GetParam().downsampledSize, 2);
  WriteBytes(paths.original, original);
  WriteBytes(paths.downsampled, downsampled);

  const auto record = RunJob(paths);

  EXPECT_EQ(record->log, kSuccessLines);
  EXPECT_THAT(record->warnings, IsEmpty());
  EXPECT_THAT(errorBoxes.Boxes(), IsEmpty());
  // The job asks for each path once and in this order; the open failure cases below rely on it to
  // tell how far a job came.
  EXPECT_THAT(record->fieldsRead, ElementsAre("original", "downsampled", "target"));
  const Bytes target = ReadBytes(paths.target);
  const Bytes expected = ExpectedTarget(original, downsampled);
  // The size is checked on its own so that a wrong length shows both numbers. The bytes are
  // compared inside EXPECT_TRUE, which keeps a failure from printing the contents of both vectors.
  ASSERT_EQ(target.size(), expected.size());
  EXPECT_TRUE(target == expected) << "target bytes differ from the expected layout";
  // Inputs are only read.
  EXPECT_TRUE(ReadBytes(paths.original) == original);
  EXPECT_TRUE(ReadBytes(paths.downsampled) == downsampled);
}

// The sums spell out what is left after the skipped 6144 bytes: 6144 + 5 * 2048 + 777 leaves five
// whole blocks and a rest of 777 bytes, while 6144 + 7 * 2048 ends exactly on a block.
INSTANTIATE_TEST_SUITE_P(
    AroundEveryBoundary, TargetLayoutTest,
    ::testing::Values(
        // Downsampled sizes around the skipped part and the block size.
        LayoutCase{12288, 0}, LayoutCase{12288, 1}, LayoutCase{12288, 6143},
        LayoutCase{12288, 6144}, LayoutCase{12288, 6145}, LayoutCase{12288, 6144 + 2047},
        LayoutCase{12288, 6144 + 2048}, LayoutCase{12288, 6144 + 2049},
        LayoutCase{12288, 6144 + 7 * 2048}, LayoutCase{12288, 6144 + 5 * 2048 + 777},
        // Originals longer and shorter than the header region (zeros fill the rest).
        LayoutCase{12289, 20000}, LayoutCase{300000, 20000}, LayoutCase{1, 20000},
        LayoutCase{12287, 20000}, LayoutCase{5000, 6144}),
    [](const auto& testInfo) {
      // Test names may hold only letters, digits and underscores and must be unique within the
      // suite, so both sizes go in, as in original12288_downsampled6145. Two equal cases would
      // clash.
      return "original" + std::to_string(testInfo.param.originalSize) + "_downsampled" +
             std::to_string(testInfo.param.downsampledSize);
    });

// What a job's folder holds, hidden names included: nothing of a new file may stay.
const std::vector<std::string> kAllThree = {"downsampled.sfd", "fixed.sfd", "original.sfd"};
// Both lists are compared with EntriesIn as they stand, order included, so a new name has to go in
// at its alphabetical place.
const std::vector<std::string> kInputsOnly = {"downsampled.sfd", "original.sfd"};

// The parameter is the original's first byte, held in an int so that -1 can stand for a file
// without any byte.
class WrongOriginalTest : public RepairJobTest, public ::testing::WithParamInterface<int> {};

TEST_P(WrongOriginalTest, IsRejectedWithWarningAndLeavesTheTargetAsItWas) {
  const RepairPaths paths = Paths();
  const int firstByte = GetParam();
  WriteBytes(paths.original, firstByte < 0 ? Bytes{} : Pattern(20000, 3, firstByte));
  WriteBytes(paths.downsampled, Pattern(30000, 4));
  const Bytes older = Pattern(50000, 5);  // the last good repair, longer than any new one
  for (const bool oldTarget : {true, false}) {
    SCOPED_TRACE(oldTarget ? "over an old target" : "to a new name");
    std::error_code ignored;
    // The first pass leaves its old target in place, as it should, so the second pass has to
    // remove it to start with a free name. In the first pass there is nothing to remove, and the
    // error code overload keeps that from throwing.
    fs::remove(FromUtf8(paths.target), ignored);
    if (oldTarget) WriteBytes(paths.target, older);
    // A recorder for this pass alone, so a box from one pass is not counted in the other.
    ErrorBoxRecorder boxesOfThisJob;

    const auto record = RunJob(paths);

    EXPECT_THAT(record->warnings, ElementsAre("The SFD file its not correct."));
    EXPECT_EQ(record->log, kRejectedLog);
    EXPECT_THAT(boxesOfThisJob.Boxes(), IsEmpty());
    if (oldTarget) {
      EXPECT_TRUE(ReadBytes(paths.target) == older);
    } else {
      EXPECT_FALSE(fs::exists(FromUtf8(paths.target)));
    }
    EXPECT_EQ(EntriesIn(dir.path()), (oldTarget ? kAllThree : kInputsOnly));
  }

  // The rejected job released its files: the next one can replace the same target.
  WriteBytes(paths.original, Pattern(20000, 3, MarkerByte));
  EXPECT_EQ(RunJob(paths)->log, kSuccessLines);
}

// The marker is 'S', 0x53. The values are its two neighbours, the lower-case letter 0x73, the same
// byte with the top bit set (0xD3), and zero, so a check that ignores case or drops the high bit
// would be caught.
INSTANTIATE_TEST_SUITE_P(FirstByte, WrongOriginalTest,
                         ::testing::Values(-1 /* empty file */, 0x00, 0x52, 0x54, 0x73, 0xD3),
                         [](const auto& testInfo) {
                           // A minus sign is not allowed in a test name, so -1 becomes "empty";
                           // the others appear in decimal, 0x52 as byte82.
                           return testInfo.param < 0 ? std::string("empty")
                                                     : "byte" + std::to_string(testInfo.param);
                         });

// One way to make an open fail, with the box it must raise. The job opens the original, then the
// downsampled file, then the target, so fieldsRead also names the open that failed: 1, 2 or 3. A
// job with all paths empty stops at the first.
struct OpenFailureCase {
  const char* name;
  // Which of the three paths to spoil, and how.
  enum Which { Original, Downsampled, Target, AllEmpty } which;
  const char* replacement;  // relative to the test folder, "" for an empty path
  const char* className;
  const char* messageStart;
  size_t fieldsRead;
  friend std::ostream& operator<<(std::ostream& out, const OpenFailureCase& c) {
    return out << c.name;
  }
};

class OpenFailureTest : public RepairJobTest,
                        public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, StopsAtTheFailingOpenWithErrorBox) {
  const OpenFailureCase& c = GetParam();
  RepairPaths paths = Paths();
  WriteBytes(paths.original, Pattern(20000, 6, MarkerByte));
  WriteBytes(paths.downsampled, Pattern(30000, 7));
  // Made for every case, though only the two with "folder" as replacement use it: there the path
  // exists but cannot be opened as a file.
  fs::create_directory(dir.path() / "folder");
  // An empty replacement has to stay an empty path and not become a name under the test folder.
  const std::string spoiled = *c.replacement ? dir.File(c.replacement) : std::string();
  std::string* field = c.which == OpenFailureCase::Original      ? &paths.original
                       : c.which == OpenFailureCase::Downsampled ? &paths.downsampled
                                                                 : &paths.target;
  if (c.which == OpenFailureCase::AllEmpty) {
    paths = RepairPaths{};
  } else {
    *field = spoiled;
  }
  // With every path empty the original is the one that fails, so the message ends right after its
  // fixed start.
  const std::string failedPath = c.which == OpenFailureCase::AllEmpty ? "" : spoiled;

  const auto record = RunJob(paths);

  // No line is logged even when the target fails: all three opens come before the job's first log
  // line.
  EXPECT_THAT(record->log, IsEmpty());
  EXPECT_EQ(record->fieldsRead.size(), c.fieldsRead);
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].className, c.className);
  EXPECT_EQ(boxes[0].message, c.messageStart + failedPath);
  const std::string firstLine = boxes[0].text.substr(0, boxes[0].text.find('\n'));
  // The module is this test program; the address is a code position in it.
  const std::regex firstLineForm(std::string("Exception ") + c.className +
                                 " in module core_tests(\\.exe)? at ([0-9A-F]{8}){1,2}\\.");
  // The address has 8 or 16 hex digits, for a 32-bit or a 64-bit build, and the program name may
  // end in .exe. Module and address vary between builds, so only the form is checked.
  EXPECT_TRUE(std::regex_match(firstLine, firstLineForm)) << firstLine;
  // After the first line come a line break, the message and a full stop, and nothing more.
  EXPECT_EQ(boxes[0].text.substr(firstLine.size()), "\n" + boxes[0].message + ".");

  // Whatever the job had opened before the failure is released again.
  EXPECT_NO_THROW(TFileStream(Paths().original, StreamMode::OpenReadExclusive));
  // Paths() is asked again because `paths` may now hold the spoiled name. Each stream is a
  // temporary that closes at the end of its statement, so the probes do not hold files themselves.
  EXPECT_NO_THROW(TFileStream(Paths().downsampled, StreamMode::OpenReadExclusive));
}

INSTANTIATE_TEST_SUITE_P(
    EachOpen, OpenFailureTest,
    ::testing::Values(OpenFailureCase{"AllFieldsEmpty", OpenFailureCase::AllEmpty, "",
                                      "EFOpenError", "Cannot open file ", 1},
                      OpenFailureCase{"MissingOriginal", OpenFailureCase::Original, "missing.sfd",
                                      "EFOpenError", "Cannot open file ", 1},
                      OpenFailureCase{"OriginalIsFolder", OpenFailureCase::Original, "folder",
                                      "EFOpenError", "Cannot open file ", 1},
                      OpenFailureCase{"MissingDownsampled", OpenFailureCase::Downsampled,
                                      "missing.sfd", "EFOpenError", "Cannot open file ", 2},
                      OpenFailureCase{"EmptyDownsampledPath", OpenFailureCase::Downsampled, "",
                                      "EFOpenError", "Cannot open file ", 2},
                      OpenFailureCase{"TargetInMissingFolder", OpenFailureCase::Target,
                                      "no/such/fixed.sfd", "EFCreateError", "Cannot create file ",
                                      3},
                      OpenFailureCase{"TargetIsFolder", OpenFailureCase::Target, "folder",
                                      "EFCreateError", "Cannot create file ", 3},
                      OpenFailureCase{"EmptyTargetPath", OpenFailureCase::Target, "",
                                      "EFCreateError", "Cannot create file ", 3}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RepairJobTest, SameFileAsBothInputsFailsAtTheSecondOpen) {
  RepairPaths paths = Paths();
  WriteBytes(paths.original, Pattern(20000, 8, MarkerByte));
  // A second spelling of the same file is the same file.
  paths.downsampled = Utf8(dir.path() / "sub" / ".." / "original.sfd");
  // The folder must really exist, since POSIX systems resolve "sub/.." step by step. Without it
  // the open would fail for a missing folder and the test would pass for the wrong reason.
  fs::create_directory(dir.path() / "sub");

  const auto record = RunJob(paths);

  EXPECT_THAT(record->log, IsEmpty());
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].className, std::string("EFOpenError"));
  EXPECT_EQ(boxes[0].message, "Cannot open file " + paths.downsampled);
  // The target is opened last, so a job that stops at the second open has not created it.
  EXPECT_FALSE(fs::exists(FromUtf8(paths.target)));
}

// The inputs are already open when the job comes to its target, so naming one of them must fail at
// the creation, before a byte of it is cut off or overwritten. Both inputs are written anew in
// each pass, which keeps the passes independent.
TEST_F(RepairJobTest, TargetNamingAnInputFailsAndLeavesTheInputUntouched) {
  const Bytes original = Pattern(20000, 9, MarkerByte);
  const Bytes downsampled = Pattern(30000, 10);
  for (const bool targetIsOriginal : {true, false}) {
    RepairPaths paths = Paths();
    WriteBytes(paths.original, original);
    WriteBytes(paths.downsampled, downsampled);
    paths.target = targetIsOriginal ? paths.original : paths.downsampled;
    ErrorBoxRecorder boxesOfThisJob;

    const auto record = RunJob(paths);

    EXPECT_THAT(record->log, IsEmpty());
    const auto boxes = boxesOfThisJob.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].className, std::string("EFCreateError"));
    EXPECT_EQ(boxes[0].message, "Cannot create file " + paths.target);
    EXPECT_TRUE(ReadBytes(paths.original) == original);
    EXPECT_TRUE(ReadBytes(paths.downsampled) == downsampled);
  }
  // A recorder inside another leaves the outer one armed: it saw both boxes.
  EXPECT_EQ(errorBoxes.Boxes().size(), 2u);
}

// The old target has 100000 bytes and the new one 12288 + 2048 = 14336, so an overwrite in place
// that did not shorten the file would leave a tail and fail the comparison.
TEST_F(RepairJobTest, ExistingOtherTargetIsReplaced) {
  const RepairPaths paths = Paths();
  const Bytes original = Pattern(12288, 11, MarkerByte);
  const Bytes downsampled = Pattern(6144 + 2048, 12);
  WriteBytes(paths.original, original);
  WriteBytes(paths.downsampled, downsampled);
  WriteBytes(paths.target, Pattern(100000, 13));

  EXPECT_EQ(RunJob(paths)->log, kSuccessLines);
  EXPECT_TRUE(ReadBytes(paths.target) == ExpectedTarget(original, downsampled));
}

// The first job must have reached its hold before the second starts; otherwise the second could
// get the original first and the roles would swap. The second job has its own target, so the
// shared original is the first thing the two can collide on.
TEST_F(RepairJobTest, SecondJobOnAHeldOriginalFailsWhileTheFirstGoesOn) {
  const RepairPaths paths = Paths();
  const Bytes original = Pattern(20000, 14, MarkerByte);
  const Bytes downsampled = Pattern(40000, 15);
  WriteBytes(paths.original, original);
  WriteBytes(paths.downsampled, downsampled);

  // The first job holds the original while it asks for the downsampled path.
  StartedJob first = StartHeldJob(paths, HoldAt::DownsampledPath);

  RepairPaths secondPaths = paths;
  secondPaths.target = dir.File("second.sfd");
  const auto second = RunJob(secondPaths);
  EXPECT_THAT(second->log, IsEmpty());
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, "Cannot open file " + paths.original);

  // Resume has to come before Wait: the first job stays parked until then, and waiting for it
  // would never end.
  first.Resume();
  first.Wait();
  EXPECT_EQ(first.record->Log(), kSuccessLines);
  EXPECT_TRUE(ReadBytes(paths.target) == ExpectedTarget(original, downsampled));
}

// The parked job still holds its files, so the good job works on three other names. It runs from
// start to end while the first one sits in its warning, which would hang if a warning blocked
// every job.
TEST_F(RepairJobTest, WarningHoldsUpOnlyItsOwnJob) {
  const RepairPaths bad = {dir.File("bad.sfd"), dir.File("bad-down.sfd"), dir.File("bad-fix.sfd")};
  WriteBytes(bad.original, Pattern(20000, 16, 'X'));
  WriteBytes(bad.downsampled, Pattern(20000, 17));
  StartedJob waiting = StartHeldJob(bad, HoldAt::Warning);

  const RepairPaths good = Paths();
  WriteBytes(good.original, Pattern(20000, 18, MarkerByte));
  WriteBytes(good.downsampled, Pattern(20000, 19));
  EXPECT_EQ(RunJob(good)->log, kSuccessLines);
  // The recorder notes the warning box as a log entry of its own. That it is the last one shows
  // that the job has not gone on past the box.
  EXPECT_THAT(waiting.record->Log(), ElementsAre("Verifing SFD", "<warning box>"));

  waiting.Resume();
  waiting.Wait();
  EXPECT_EQ(waiting.record->Log(), kRejectedLog);
}

TEST_F(RepairJobTest, FullDiskEndsWithFailureLineAndWriteErrorBox) {
  RepairPaths paths = Paths();
  WriteBytes(paths.original, Pattern(20000, 20, MarkerByte));
  WriteBytes(paths.downsampled, Pattern(30000, 21));
  const FullDisk disk;
  if (disk.Target().empty()) GTEST_SKIP() << "no small disk could be mounted here (needs root)";
  paths.target = disk.Target();

  const auto record = RunJob(paths);

  // A device is written where it is: no line says it was left as it was.
  EXPECT_THAT(record->log, ElementsAre("Verifing SFD", "Rearranging Header.", disk.FailedLine()));
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].className, std::string("EWriteError"));
  EXPECT_EQ(boxes[0].message, "Cannot write file " + disk.Target());
}

// Each way a job ends, as the job itself tells it: the end, and for a failure which of
// the three files it was and why. Where two fields spell one path, only the job knows
// which open failed: a caller that looked for the error's path among the fields would
// name the first.
struct EndCase {
  const char* name;
  enum Spoil {
    Nothing,
    WrongOriginal,
    StopAsked,
    EndingAtTheReplace,
    MissingDownsampled,
    DownsampledIsTheOriginal,
    TargetInMissingFolder,
    TargetIsTheOriginal,
    TargetRefused,
    FullDisk
  } spoil;
  JobEnd end;
  const char* errorClass;  // "" for no failure, and no error box
  PathField file;          // the file that failed
  const char* refusal;     // the caller's words, in place of a system code
  friend std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.name; }
};

const char kRefusal[] = "not a target of ours";

class EndReportTest : public RepairJobTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndReportTest, JobTellsItsSinkHowItEndedOnceFilesAreFree) {
  const EndCase& c = GetParam();
  RepairPaths paths = Paths();
  WriteBytes(paths.original, Pattern(20000, 27, c.spoil == EndCase::WrongOriginal ? 'X' : 'S'));
  WriteBytes(paths.downsampled, Pattern(30000, 28));
  const Bytes older = Pattern(45000, 32);
  WriteBytes(paths.target, older);
  const ::FullDisk disk;
  JobOptions options;
  options.probeFilesAtEnd = true;
  switch (c.spoil) {
    case EndCase::MissingDownsampled:
      paths.downsampled = dir.File("missing.sfd");
      break;
    case EndCase::DownsampledIsTheOriginal:
      paths.downsampled = paths.original;
      break;
    case EndCase::TargetInMissingFolder:
      paths.target = dir.File("no/fixed.sfd");
      break;
    case EndCase::TargetIsTheOriginal:
      paths.target = paths.original;
      break;
    case EndCase::FullDisk:
      if (disk.Target().empty()) GTEST_SKIP() << "no small disk could be mounted here (needs root)";
      paths.target = disk.Target();
      break;
    case EndCase::StopAsked:
      options.stopRequested = true;
      break;
    case EndCase::EndingAtTheReplace:
      options.endingAtTheReplace = true;
      break;
    case EndCase::TargetRefused:
      options.refused = PathField::Target;
      options.refusal = kRefusal;
      break;
    case EndCase::Nothing:
    case EndCase::WrongOriginal:
      break;
  }

  StartedJob job = StartJob(paths, std::move(options));
  job.Wait();

  const JobRecord& record = *job.record;
  ASSERT_TRUE(record.end.has_value());
  EXPECT_EQ(*record.end, c.end);
  EXPECT_EQ(record.endReports, 1);
  // Its last word: no line comes after it, and no file is held any more.
  EXPECT_EQ(record.linesAtEnd, record.log.size());
  EXPECT_TRUE(record.filesFreeAtEnd);
  const auto boxes = errorBoxes.Boxes();
  if (*c.errorClass == '\0') {
    EXPECT_FALSE(record.failedFile.has_value());
    EXPECT_THAT(boxes, IsEmpty());
  } else {
    EXPECT_EQ(record.failedFile, c.file);
    EXPECT_EQ(record.errorClass, c.errorClass);
    EXPECT_EQ(record.errorPath, paths.Of(c.file));
    EXPECT_EQ(record.errorRefusal, c.refusal);
    // Why: the caller's words, or else the system's code (or one of our own).
    EXPECT_EQ(record.errorCode == 0, *c.refusal != '\0') << record.errorCode;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].className, c.errorClass);
  }
  // A stop leaves the old target as it was, and nothing beside it; no line says it failed.
  if (c.end == JobEnd::Stopped) {
    EXPECT_EQ(record.log.back(), "Please wait, creating fixed SFD.");
    EXPECT_TRUE(ReadBytes(paths.target) == older);
    EXPECT_EQ(EntriesIn(dir.path()), kAllThree);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachEnd, EndReportTest,
    ::testing::Values(
        EndCase{"Finished", EndCase::Nothing, JobEnd::Finished, "", {}, ""},
        EndCase{"Rejected", EndCase::WrongOriginal, JobEnd::Rejected, "", {}, ""},
        EndCase{"StoppedBetweenBlocks", EndCase::StopAsked, JobEnd::Stopped, "", {}, ""},
        EndCase{"StoppedAtTheReplace", EndCase::EndingAtTheReplace, JobEnd::Stopped, "", {}, ""},
        EndCase{"InputNotOpened", EndCase::MissingDownsampled, JobEnd::OpenFailed, "EFOpenError",
                PathField::Downsampled, ""},
        EndCase{"DownsampledSpelledAsTheOriginal", EndCase::DownsampledIsTheOriginal,
                JobEnd::OpenFailed, "EFOpenError", PathField::Downsampled, ""},
        EndCase{"TargetNotCreated", EndCase::TargetInMissingFolder, JobEnd::OpenFailed,
                "EFCreateError", PathField::Target, ""},
        EndCase{"TargetSpelledAsTheOriginal", EndCase::TargetIsTheOriginal, JobEnd::OpenFailed,
                "EFCreateError", PathField::Target, ""},
        EndCase{"TargetRefusedByItsCaller", EndCase::TargetRefused, JobEnd::OpenFailed,
                "EFCreateError", PathField::Target, kRefusal},
        EndCase{"WriteFailed", EndCase::FullDisk, JobEnd::CopyFailed, "EWriteError",
                PathField::Target, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A caller that is ending (the window closing) when the finished file would replace
// the target: the job stops there, with no line and no box, and the target is as it was.
TEST_F(RepairJobTest, CallerEndingAtTheReplaceLeavesTheTargetAsItWas) {
  const RepairPaths paths = Paths();
  WriteBytes(paths.original, Pattern(20000, 29, MarkerByte));
  WriteBytes(paths.downsampled, Pattern(30000, 30));
  const Bytes older = Pattern(45000, 31);
  WriteBytes(paths.target, older);
  JobOptions options;
  options.endingAtTheReplace = true;

  StartedJob job = StartJob(paths, std::move(options));
  job.Wait();

  std::vector<std::string> lines = kSuccessLines;
  lines.pop_back();
  EXPECT_EQ(job.record->Log(), lines) << "no success line, and no failure line: nothing failed";
  EXPECT_EQ(job.record->end, JobEnd::Stopped);
  EXPECT_THAT(errorBoxes.Boxes(), IsEmpty());
  EXPECT_TRUE(ReadBytes(paths.target) == older);
  EXPECT_EQ(EntriesIn(dir.path()), kAllThree);
}

#ifndef _WIN32
TEST_F(RepairJobTest, DeviceTargetIsSharedByJobsAtOnce) {
  // A device is no file a job can hold: while one job holds the null device as its
  // target (waiting in its warning), another may write to it too.
  const RepairPaths waitingPaths = {dir.File("bad.sfd"), dir.File("bad-down.sfd"), "/dev/null"};
  WriteBytes(waitingPaths.original, Pattern(20000, 23, 'X'));
  WriteBytes(waitingPaths.downsampled, Pattern(30000, 24));
  StartedJob waiting = StartHeldJob(waitingPaths, HoldAt::Warning);

  RepairPaths paths = Paths();
  WriteBytes(paths.original, Pattern(20000, 25, MarkerByte));
  WriteBytes(paths.downsampled, Pattern(30000, 26));
  paths.target = "/dev/null";
  EXPECT_EQ(RunJob(paths)->log, kSuccessLines);
  EXPECT_THAT(errorBoxes.Boxes(), IsEmpty());

  waiting.Resume();
  waiting.Wait();
}
#endif

TEST_F(RepairJobTest, InputOverTwoGigabytesIsRepairedWhole) {
  // Sparse: the input costs no disk, the target about 2 GiB.
  const std::uintmax_t body = (std::uintmax_t{1} << 31) + 3000;
  SKIP_WITHOUT_ROOM(dir.path(), body);

  const RepairPaths paths = Paths();
  const Bytes original = Pattern(12288, 22, MarkerByte);
  WriteBytes(paths.original, original);
  // Marks at the start of the body, across the 2^31 line and at the very end.
  const std::uintmax_t downsampledSize = SkipSize + body;
  const std::uintmax_t marks[] = {SkipSize, (std::uintmax_t{1} << 31) - 2, downsampledSize - 7};
  {
    std::ofstream out(FromUtf8(paths.downsampled), std::ios::binary);
    for (const auto at : marks) {
      out.seekp(static_cast<std::streamoff>(at));
      out.write("MARKED!", 7);
    }
  }
  ASSERT_EQ(fs::file_size(FromUtf8(paths.downsampled)), downsampledSize);

  const auto record = RunJob(paths);

  EXPECT_EQ(record->log, kSuccessLines);
  EXPECT_EQ(fs::file_size(FromUtf8(paths.target)), HeaderSize + body);
  std::ifstream target(FromUtf8(paths.target), std::ios::binary);
  for (const auto at : marks) {
    char seen[8] = {};
    target.seekg(static_cast<std::streamoff>(at - SkipSize + HeaderSize));
    target.read(seen, 7);
    EXPECT_STREQ(seen, "MARKED!") << "at downsampled offset " << at;
  }
  target.close();
  fs::remove(FromUtf8(paths.target));
}

}  // namespace
