// What the file system can do to a job from outside: an input deleted or renamed
// while the job holds it, an input changed with its time put back, and files or
// folders the user may not read or write.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>

#include "core/Reliability.h"
#include "core/TestFiles.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/system/Handles_win.h"
#include "platform/system/Utf_win.h"
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A job's three paths in `dir`, with its two inputs written there.
RepairPaths WriteInputs(const TempDir& dir, const Bytes& original, const Bytes& downsampled) {
  const RepairPaths paths = dir.JobPaths();
  WriteBytes(paths.original, original);
  WriteBytes(paths.downsampled, downsampled);
  return paths;
}

// The inputs of a job in `dir`, byte for byte as written and held by nobody.
void ExpectInputsAsTheyWere(const TempDir& dir, const Bytes& original, const Bytes& downsampled) {
  EXPECT_TRUE(ReadBytes(dir.File("original.sfd")) == original);
  EXPECT_TRUE(ReadBytes(dir.File("downsampled.sfd")) == downsampled);
  EXPECT_TRUE(IsReleased(dir.File("original.sfd")));
  EXPECT_TRUE(IsReleased(dir.File("downsampled.sfd")));
}

enum class Action { Delete, Rename };
enum class Input { Original, Downsampled };

struct HeldInputCase {
  const char* name;
  Action action;
  Input input;
  friend std::ostream& operator<<(std::ostream& out, const HeldInputCase& c) {
    return out << c.name;
  }
};

class HeldInputTest : public ::testing::TestWithParam<HeldInputCase> {
 protected:
  TempDir dir;
  ErrorBoxRecorder errorBoxes;
};

// Deletes or renames `path`; returns the system's error code, 0 on success.
int Disturb(Action action, const std::string& path, const std::string& newPath) {
#ifdef _WIN32
  const BOOL done = action == Action::Delete
                        ? DeleteFileW(Widen(path).c_str())
                        : MoveFileW(Widen(path).c_str(), Widen(newPath).c_str());
  return done ? 0 : static_cast<int>(GetLastError());
#else
  std::error_code error;
  if (action == Action::Delete)
    fs::remove(FromUtf8(path), error);
  else
    fs::rename(FromUtf8(path), FromUtf8(newPath), error);
  return error.value();
#endif
}

TEST_P(HeldInputTest, JobFinishesOrFailsAsTheSystemLetsTheName) {
  const HeldInputCase& c = GetParam();
  ReportFigure("Faults", "an input deleted or renamed while a job holds it", 1);
  const Bytes original = Pattern(20000, 31, MarkerByte);
  const Bytes downsampled = Pattern(6144 + 40 * 2048 + 99, 32);
  const RepairPaths paths = WriteInputs(dir, original, downsampled);
  const std::string& victim = c.input == Input::Original ? paths.original : paths.downsampled;
  const std::string moved = dir.File("moved.sfd");

  // Held with all three files open, the header written and the body not yet copied.
  StartedJob job = StartHeldJob(paths, HoldAt::AfterLine, "Please wait, creating fixed SFD.");
  const int error = Disturb(c.action, victim, moved);
  job.Resume();
  ASSERT_TRUE(EndsInTime(job));

#ifdef _WIN32
  // Windows refuses to delete or rename a file that someone holds unshared.
  EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(fs::exists(FromUtf8(moved)));
  EXPECT_EQ(job.record->Log(), kSuccessLines);
  EXPECT_TRUE(errorBoxes.Boxes().empty());
  EXPECT_EQ(CompareWithModel(ReadBytes(paths.target), original, downsampled), "");
#else
  // POSIX lets the name go, which changes the file's change time: the job, which
  // cannot tell that from another program's write with its time put back, fails as a
  // read of a changed file and leaves the target as it was (here, absent).
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(fs::exists(FromUtf8(victim)));
  if (c.action == Action::Rename) {
    EXPECT_TRUE(ReadBytes(moved) == (c.input == Input::Original ? original : downsampled));
  }
  std::vector<std::string> lines = kSuccessLines;
  lines.back() = kFailedLine;
  EXPECT_EQ(job.record->Log(), lines);
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].className, "EReadError");
  EXPECT_EQ(boxes[0].message, "Cannot read file " + victim);
  EXPECT_FALSE(fs::exists(FromUtf8(paths.target)));
#endif
  for (const std::string& path : {paths.original, paths.downsampled, paths.target, moved})
    if (fs::exists(FromUtf8(path))) {
      EXPECT_TRUE(IsReleased(path)) << path;
    }
  for (const auto& [path, bytes] :
       {std::pair{paths.original, original}, std::pair{paths.downsampled, downsampled}})
    if (fs::exists(FromUtf8(path))) {
      EXPECT_TRUE(ReadBytes(path) == bytes) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    WhileHeld, HeldInputTest,
    ::testing::Values(HeldInputCase{"DeleteOriginal", Action::Delete, Input::Original},
                      HeldInputCase{"DeleteDownsampled", Action::Delete, Input::Downsampled},
                      HeldInputCase{"RenameOriginal", Action::Rename, Input::Original},
                      HeldInputCase{"RenameDownsampled", Action::Rename, Input::Downsampled}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Another program that goes on writing the downsampled movie while the job copies it
// (a download, an encoder): the target would be a mix of two. POSIX does not keep a
// writer out, so the job notices the change after the copy and fails as a read error,
// leaving the old target as it was; Windows refuses the writer.
TEST(WrittenWhileCopiedTest, FailsAndLeavesTheTargetAsItWas) {
  ReportFigure("Faults", "a downsampled movie another program writes to while it is copied", 1);
  TempDir dir;
  ErrorBoxRecorder errorBoxes;
  const Bytes original = Pattern(20000, 33, MarkerByte);
  const Bytes downsampled = Pattern(6144 + 40 * 2048 + 99, 34);
  const RepairPaths paths = WriteInputs(dir, original, downsampled);
  const Bytes older = Pattern(30000, 35);
  WriteBytes(paths.target, older);

  StartedJob job = StartHeldJob(paths, HoldAt::AfterLine, "Please wait, creating fixed SFD.");
  std::ofstream writer(FromUtf8(paths.downsampled), std::ios::binary | std::ios::app);
  const bool written = writer && writer.write("more of the movie", 17) && writer.flush();
  writer.close();
  job.Resume();
  ASSERT_TRUE(EndsInTime(job));

#ifdef _WIN32
  EXPECT_FALSE(written) << "a writer got past the unshared hold";
  EXPECT_EQ(job.record->Log(), kSuccessLines);
#else
  ASSERT_TRUE(written);
  std::vector<std::string> lines = kSuccessLines;
  lines.back() = kFailedLine;
  EXPECT_EQ(job.record->Log(), lines);
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].className, "EReadError");
  EXPECT_EQ(boxes[0].message, "Cannot read file " + paths.downsampled);
  EXPECT_TRUE(ReadBytes(paths.target) == older);
  EXPECT_EQ(EntriesIn(dir.path()).size(), 3u) << "the new file was left behind";
#endif
}

// Bytes of an input overwritten during the copy, its size kept and its mtime put back
// as `touch -d` would: the change time, which no user can set, still shows it. And an
// input whose content runs past the size it has (a /proc file) is no plain file.
#ifndef _WIN32
enum class Meddle { TimePutBack, OriginalTimePutBack, LongerThanItsSize };

class MeddledInputTest : public ::testing::TestWithParam<Meddle> {};

TEST_P(MeddledInputTest, FailsAndLeavesTheTargetAsItWas) {
  const Meddle meddle = GetParam();
  ReportFigure("Faults", "an input changed with its time put back, or larger than its size", 1);
  TempDir dir;
  ErrorBoxRecorder errorBoxes;
  const Bytes original = Pattern(20000, 36, MarkerByte);
  const Bytes downsampled = Pattern(6144 + 40 * 2048 + 99, 37);
  RepairPaths paths = WriteInputs(dir, original, downsampled);
  if (meddle == Meddle::LongerThanItsSize) paths.downsampled = "/proc/self/smaps";
  const Bytes older = Pattern(30000, 38);
  WriteBytes(paths.target, older);
  const std::string& victim =
      meddle == Meddle::OriginalTimePutBack ? paths.original : paths.downsampled;

  StartedJob job = StartHeldJob(paths, HoldAt::AfterLine, "Please wait, creating fixed SFD.");
  if (meddle != Meddle::LongerThanItsSize) {
    struct stat before {};
    ASSERT_EQ(::stat(victim.c_str(), &before), 0);
    {
      std::fstream writer(FromUtf8(victim), std::ios::binary | std::ios::in | std::ios::out);
      writer.seekp(100);
      ASSERT_TRUE(writer.write("8 bytes!", 8) && writer.flush());
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, victim.c_str(), times, 0), 0);
  }
  job.Resume();
  ASSERT_TRUE(EndsInTime(job));

  std::vector<std::string> lines = kSuccessLines;
  lines.back() = kFailedLine;
  EXPECT_EQ(job.record->Log(), lines);
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].className, "EReadError");
  EXPECT_EQ(boxes[0].message, "Cannot read file " + victim);
  EXPECT_TRUE(ReadBytes(paths.target) == older);
}

std::string MeddleName(const ::testing::TestParamInfo<Meddle>& info) {
  static const char* const kNames[] = {"TimePutBack", "OriginalTimePutBack", "LongerThanItsSize"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Inputs, MeddledInputTest,
                         ::testing::Values(Meddle::TimePutBack, Meddle::OriginalTimePutBack,
                                           Meddle::LongerThanItsSize),
                         MeddleName);
#endif

// A job refused at the open of `path`, the file `field` names: no line, one box of
// the open's error; the inputs as they were and free again.
void ExpectRefusedAtTheOpen(StartedJob& job, const ErrorBoxRecorder& errorBoxes, PathField field,
                            const std::string& path, const TempDir& dir, const Bytes& original,
                            const Bytes& downsampled) {
  EXPECT_TRUE(job.record->Log().empty());
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  if (field == PathField::Target) {
    EXPECT_EQ(boxes[0].className, "EFCreateError");
    EXPECT_EQ(boxes[0].message, "Cannot create file " + path);
  } else {
    EXPECT_EQ(boxes[0].className, "EFOpenError");
    EXPECT_EQ(boxes[0].message, "Cannot open file " + path);
  }
  ExpectInputsAsTheyWere(dir, original, downsampled);
}

#ifndef _WIN32
// Root may write anywhere, so as root the test runs itself again as "nobody".
constexpr uid_t kNobody = 65534;

// Runs the current test in a child process as kNobody; returns its exit status.
int RunCurrentTestAsNobody() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(126);
    ::execl("/proc/self/exe", "reliability_tests", filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct NoAccessCase {
  const char* name;
  enum Which { LockedFolder, ReadOnlyTarget, UnreadableOriginal, UnreadableDownsampled } which;
  const char* className;
  const char* messageStart;
  friend std::ostream& operator<<(std::ostream& out, const NoAccessCase& c) {
    return out << c.name;
  }
};

class NoAccessTest : public ::testing::TestWithParam<NoAccessCase> {};

TEST_P(NoAccessTest, FailsAtTheOpenWithErrorBoxAndTouchesNothing) {
  ReportFigure("Faults",
               "no permission to read an input or to write the target (as a non-root user)", 1);
  if (::geteuid() == 0) {
    ASSERT_EQ(RunCurrentTestAsNobody(), 0) << "the run as user " << kNobody << " failed";
    return;
  }
  const NoAccessCase& c = GetParam();
  TempDir dir;
  ErrorBoxRecorder errorBoxes;
  const Bytes original = Pattern(20000, 33, MarkerByte);
  const Bytes downsampled = Pattern(30000, 34);
  RepairPaths paths = WriteInputs(dir, original, downsampled);
  std::string failing;
  switch (c.which) {
    case NoAccessCase::LockedFolder:
      fs::create_directory(dir.path() / "locked");
      fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
      paths.target = failing = dir.File("locked/fixed.sfd");
      break;
    case NoAccessCase::ReadOnlyTarget:
      WriteBytes(paths.target, Pattern(5000, 35));
      fs::permissions(FromUtf8(paths.target), fs::perms::owner_read);
      failing = paths.target;
      break;
    case NoAccessCase::UnreadableOriginal:
      fs::permissions(FromUtf8(paths.original), fs::perms::owner_write);
      failing = paths.original;
      break;
    case NoAccessCase::UnreadableDownsampled:
      fs::permissions(FromUtf8(paths.downsampled), fs::perms::owner_write);
      failing = paths.downsampled;
      break;
  }

  const auto record = RunJob(paths);

  EXPECT_TRUE(record->log.empty());
  const auto boxes = errorBoxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].className, c.className);
  EXPECT_EQ(boxes[0].message, c.messageStart + failing);
  // Nothing was changed: the read-only target keeps its old bytes.
  fs::permissions(dir.path(), fs::perms::owner_all);
  for (const auto& name : {"original.sfd", "downsampled.sfd"})
    fs::permissions(dir.path() / name, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(ReadBytes(dir.File("original.sfd")) == original);
  EXPECT_TRUE(ReadBytes(dir.File("downsampled.sfd")) == downsampled);
  if (c.which == NoAccessCase::ReadOnlyTarget) {
    EXPECT_TRUE(ReadBytes(paths.target) == Pattern(5000, 35));
  } else {
    EXPECT_FALSE(fs::exists(FromUtf8(paths.target)));
  }
  EXPECT_TRUE(IsReleased(dir.File("original.sfd")));
  EXPECT_TRUE(IsReleased(dir.File("downsampled.sfd")));
  std::error_code ignored;
  fs::permissions(dir.path() / "locked", fs::perms::owner_all, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    AsOrdinaryUser, NoAccessTest,
    ::testing::Values(NoAccessCase{"TargetFolderWithoutWritePermission", NoAccessCase::LockedFolder,
                                   "EFCreateError", "Cannot create file "},
                      NoAccessCase{"ReadOnlyTarget", NoAccessCase::ReadOnlyTarget, "EFCreateError",
                                   "Cannot create file "},
                      NoAccessCase{"UnreadableOriginal", NoAccessCase::UnreadableOriginal,
                                   "EFOpenError", "Cannot open file "},
                      NoAccessCase{"UnreadableDownsampled", NoAccessCase::UnreadableDownsampled,
                                   "EFOpenError", "Cannot open file "}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A named pipe is no movie file: opening it for reading would wait for a writer for
// ever, and a job that hangs at its second open holds its first file for ever too.
struct PipeCase {
  const char* name;
  PathField pipe;  // which of the three paths names the pipe
  friend std::ostream& operator<<(std::ostream& out, const PipeCase& c) { return out << c.name; }
};

class NamedPipeTest : public ::testing::TestWithParam<PipeCase> {};

TEST_P(NamedPipeTest, IsRefusedAtItsOpenWithoutWaiting) {
  ReportFigure("Bad input",
               "a named pipe given as the original, the downsampled file or the target", 1);
  TempDir dir;
  ErrorBoxRecorder errorBoxes;
  const Bytes original = Pattern(20000, 36, MarkerByte);
  const Bytes downsampled = Pattern(6144 + 100 * 2048, 37);  // more than a pipe buffers
  RepairPaths paths = WriteInputs(dir, original, downsampled);
  const std::string pipe = dir.File("pipe.sfd");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const PathField field = GetParam().pipe;
  paths.Of(field) = pipe;

  StartedJob job = StartJob(paths);
  ASSERT_TRUE(EndsInTime(job)) << "the job waits on the pipe";

  ExpectRefusedAtTheOpen(job, errorBoxes, field, pipe, dir, original, downsampled);
}

INSTANTIATE_TEST_SUITE_P(AsEachPath, NamedPipeTest,
                         ::testing::Values(PipeCase{"PipeAsOriginal", PathField::Original},
                                           PipeCase{"PipeAsDownsampled", PathField::Downsampled},
                                           PipeCase{"PipeAsTarget", PathField::Target}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
#endif

#ifdef _WIN32
// Windows has no file types to refuse by name: a pipe or a console is refused once it
// is open. Each waits for ever otherwise: a pipe whose other end never writes or
// reads, a console for keys nobody presses. The null device is no such thing.
struct DeviceCase {
  const char* name;
  enum Device { Pipe, Console, Null } device;
  PathField field;  // which of the three paths names it
  enum Outcome { Refused, Rejected, HeaderOnly } outcome;
  friend std::ostream& operator<<(std::ostream& out, const DeviceCase& c) { return out << c.name; }
};

class WindowsDeviceTest : public ::testing::TestWithParam<DeviceCase> {
 protected:
  // A pipe with a server that holds it open and never reads or writes.
  std::string ListeningPipe() {
    const std::string name = "\\\\.\\pipe\\palvorin-test-" + std::to_string(GetCurrentProcessId()) +
                             "-" + GetParam().name;
    server_.Reset(CreateNamedPipeW(Widen(name).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    return server_.Get() == nullptr ? std::string() : name;
  }

 private:
  KernelHandle server_;
};

// Set in the child that RunCurrentTestWithConsole starts.
constexpr wchar_t kConsoleChild[] = L"PALVORIN_TEST_CONSOLE_CHILD";

// True when this process has a console whose input opens.
bool HasConsoleInput() {
  const KernelHandle console(CreateFileW(L"CONIN$", GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
  return console.Get() != nullptr;
}

// Runs the current test in a child process with a console of its own and no console
// window; returns its exit code, or -1 if it could not run.
DWORD RunCurrentTestWithConsole() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  wchar_t program[MAX_PATH];
  if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0) return static_cast<DWORD>(-1);
  std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" +
                         Widen(std::string(info->test_suite_name()) + "." + info->name());
  SetEnvironmentVariableW(kConsoleChild, L"1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process))
    return static_cast<DWORD>(-1);
  const KernelHandle child(process.hProcess);
  const KernelHandle thread(process.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(child.Get(), 60000) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(child.Get(), &code)) {
    TerminateProcess(child.Get(), 1);
    return static_cast<DWORD>(-1);
  }
  return code;
}

TEST_P(WindowsDeviceTest, WaitsOnNoDevice) {
  const DeviceCase& c = GetParam();
  ReportFigure("Bad input", "a pipe, a console or the null device given as one of the files", 1);
  TempDir dir;
  ErrorBoxRecorder errorBoxes;
  const Bytes original = Pattern(20000, 38, MarkerByte);
  const Bytes downsampled = Pattern(6144 + 100 * 2048, 39);  // more than the pipe buffers
  RepairPaths paths = WriteInputs(dir, original, downsampled);
  std::string device;
  if (c.device == DeviceCase::Pipe) {
    device = ListeningPipe();
    ASSERT_FALSE(device.empty()) << "CreateNamedPipeW failed: " << GetLastError();
  } else if (c.device == DeviceCase::Console) {
    // A test program under ctest has no console: the test runs again in a child that
    // gets one of its own, without a window that could take the focus from others.
    if (!HasConsoleInput()) {
      ASSERT_EQ(GetEnvironmentVariableW(kConsoleChild, nullptr, 0), 0u)
          << "the child has no console either";
      ASSERT_EQ(RunCurrentTestWithConsole(), 0u) << "the run with a console failed";
      return;
    }
    device = "CONIN$";
  } else {
    device = "NUL";
  }
  paths.Of(c.field) = device;

  StartedJob job = StartJob(paths);
  ASSERT_TRUE(EndsInTime(job)) << "the job waits on " << device;

  switch (c.outcome) {
    case DeviceCase::Refused:
      ExpectRefusedAtTheOpen(job, errorBoxes, c.field, device, dir, original, downsampled);
      return;
    case DeviceCase::Rejected:  // an empty original, as from /dev/null
      EXPECT_EQ(job.record->Log(), kRejectedLog);
      EXPECT_EQ(job.record->warnings, std::vector<std::string>{"The SFD file its not correct."});
      break;
    case DeviceCase::HeaderOnly:  // an empty body, or a target that takes every byte
      EXPECT_EQ(job.record->Log(), kSuccessLines);
      if (c.field == PathField::Downsampled) {
        EXPECT_EQ(CompareWithModel(ReadBytes(paths.target), original, Bytes()), "");
      }
      break;
  }
  EXPECT_TRUE(errorBoxes.Boxes().empty());
  ExpectInputsAsTheyWere(dir, original, downsampled);
}

INSTANTIATE_TEST_SUITE_P(
    AsEachPath, WindowsDeviceTest,
    ::testing::Values(
        DeviceCase{"PipeAsOriginal", DeviceCase::Pipe, PathField::Original, DeviceCase::Refused},
        DeviceCase{"PipeAsDownsampled", DeviceCase::Pipe, PathField::Downsampled,
                   DeviceCase::Refused},
        DeviceCase{"PipeAsTarget", DeviceCase::Pipe, PathField::Target, DeviceCase::Refused},
        DeviceCase{"ConsoleAsOriginal", DeviceCase::Console, PathField::Original,
                   DeviceCase::Refused},
        DeviceCase{"ConsoleAsDownsampled", DeviceCase::Console, PathField::Downsampled,
                   DeviceCase::Refused},
        DeviceCase{"NullAsOriginal", DeviceCase::Null, PathField::Original, DeviceCase::Rejected},
        DeviceCase{"NullAsDownsampled", DeviceCase::Null, PathField::Downsampled,
                   DeviceCase::HeaderOnly},
        DeviceCase{"NullAsTarget", DeviceCase::Null, PathField::Target, DeviceCase::HeaderOnly}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The names of Windows' devices, bare or as a movie's name in a folder (Windows before
// 11 and Wine read "com1.sfd" anywhere as COM1). A serial port or a printer is refused
// at its open, as an input and as the target; the null device stays usable.
struct DeviceNameCase {
  std::string name;
  std::string fileName;  // "aux.sfd", in the test's folder; a bare "AUX" as it stands
  PathField field;
  bool null;  // the null device: read as empty, written without complaint
  friend std::ostream& operator<<(std::ostream& out, const DeviceNameCase& c) {
    return out << c.name;
  }
};

std::vector<DeviceNameCase> DeviceNameCases() {
  std::vector<DeviceNameCase> cases;
  // "nul.sfd" reaches the null device too, but whoever typed it meant a file, which would
  // silently not be written: only the device's own name is kept (bare NUL:
  // WindowsDeviceTest).
  const char* const movies[] = {"aux", "com1", "prn", "lpt1", "con", "nul", "NuL.movie"};
  const char* const bare[] = {"AUX", "COM1", "PRN", "LPT1", "CON"};
  for (const auto& [field, as] :
       {std::pair{PathField::Original, "AsOriginal"}, std::pair{PathField::Target, "AsTarget"}}) {
    for (const std::string movie : movies) {
      std::string test = movie.substr(0, movie.find('.'));
      cases.push_back({test + (movie.find('.') != movie.npos ? "MovieSfd" : "Sfd") + as,
                       movie + ".sfd", field, false});
    }
    for (const std::string name : bare) cases.push_back({name + as, name, field, false});
    cases.push_back({std::string("NulInAFolder") + as, "sub\\NUL", field, true});
  }
  return cases;
}

class DeviceNameTest : public ::testing::TestWithParam<DeviceNameCase> {};

// Whether `path` opens at all in this Wine prefix or on this system: COM1 and AUX name
// the host's serial line only where it has one, and Wine gives no printer.
bool DeviceOpens(const std::string& path, DWORD* error) {
  const KernelHandle device(CreateFileW(Widen(path).c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  *error = device.Get() == nullptr ? GetLastError() : 0;
  return device.Get() != nullptr;
}

TEST_P(DeviceNameTest, SerialPortsAndPrintersAreRefusedTheNullDeviceIsNot) {
  const DeviceNameCase& c = GetParam();
  ReportFigure("Bad input", "a device name (AUX, COM1, PRN, LPT1, CON, NUL) as a file", 1);
  TempDir dir;
  ErrorBoxRecorder errorBoxes;
  const Bytes original = Pattern(20000, 40, MarkerByte);
  const Bytes downsampled = Pattern(6144 + 3 * 2048, 41);
  RepairPaths paths = WriteInputs(dir, original, downsampled);
  fs::create_directory(dir.path() / "sub");
  const std::string device =
      c.fileName.find_first_of(".\\") == std::string::npos ? c.fileName : dir.File(c.fileName);
  DWORD openError = 0;
  const bool opens = DeviceOpens(device, &openError);
  paths.Of(c.field) = device;

  StartedJob job = StartJob(paths);
  ASSERT_TRUE(EndsInTime(job)) << "the job waits on " << device;
  if (c.null) {
    ASSERT_TRUE(opens) << "the null device does not open: error " << openError;
    if (c.field == PathField::Original) {  // empty: rejected
      EXPECT_EQ(job.record->Log(),
                (std::vector<std::string>{"Verifing SFD", "<warning box>", "SFD file not valid."}));
    } else {  // takes every byte
      EXPECT_EQ(job.record->Log(), kSuccessLines);
    }
    EXPECT_TRUE(errorBoxes.Boxes().empty());
    ExpectInputsAsTheyWere(dir, original, downsampled);
  } else {
    ExpectRefusedAtTheOpen(job, errorBoxes, c.field, device, dir, original, downsampled);
  }
  // The folder holds the job's own files alone: no file of the device's name was made.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = Utf8(entry.path().filename());
    EXPECT_TRUE(name == "original.sfd" || name == "downsampled.sfd" || name == "fixed.sfd" ||
                name == "sub")
        << name;
  }
  if (c.null && !opens && !HasFailure())
    GTEST_SKIP() << device << " does not open here (error " << openError
                 << "): refused, but the device itself never reached the check";
}

INSTANTIATE_TEST_SUITE_P(EachName, DeviceNameTest, ::testing::ValuesIn(DeviceNameCases()),
                         [](const auto& testInfo) { return testInfo.param.name; });
#endif

}  // namespace
