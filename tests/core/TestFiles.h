// Real files for the tests: a fresh temporary folder per test, byte fixtures, and a
// RepairSink that records what a job asks of it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors/ErrorBox.h"
#include "src/Unit2.h"

using Bytes = std::vector<uint8_t>;

// A folder of its own under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The UTF-8 path of `name` inside the folder.
  std::string File(const std::string& name) const;
  // A job's three paths here: original.sfd, downsampled.sfd and fixed.sfd.
  RepairPaths JobPaths() const;

 private:
  std::filesystem::path path_;
};

std::string Utf8(const std::filesystem::path& path);
std::filesystem::path FromUtf8(const std::string& utf8);
#ifdef _WIN32
// A path as the Windows programs under Wine see it: CMake and the host name files by
// their Linux paths, and Wine maps "/" to Z:. Other paths are left as they are.
std::wstring WindowsPath(const std::string& path);
#endif

// The names of the entries in `folder`, hidden ones included, sorted.
std::vector<std::string> EntriesIn(const std::filesystem::path& folder);

// Why a test that writes `bytes` into `folder` cannot run there: its file system has
// not that room free, with a margin for the other builds of a shared disk, said in a
// line; empty when it has. A full disk is no fault of the code under test:
//   SKIP_WITHOUT_ROOM(dir.path(), size);
std::string LackOfRoom(const std::filesystem::path& folder, std::uintmax_t bytes);
#define SKIP_WITHOUT_ROOM(folder, bytes)                                                         \
  do {                                                                                           \
    if (const std::string lack = LackOfRoom(folder, bytes); !lack.empty()) GTEST_SKIP() << lack; \
  } while (false)

// `size` bytes of a reproducible pattern; `first` replaces the first byte if >= 0.
Bytes Pattern(size_t size, uint32_t seed, int first = -1);
// A pattern as sfdfix takes a movie: "S" first and, when it is long enough, a pack's
// start code (00 00 01 BA) at byte 6144, where a repair's body begins; every other
// byte as Pattern makes it. A good downsampled movie of a test that reads sfdfix's
// lines, which get no note.
Bytes MoviePattern(size_t size, uint32_t seed);
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

// The model of a target, written from the definition byte by byte rather than by
// copying ranges, and with numbers of its own rather than the job's constants: a
// rejected original leaves the target as it was, else 12288 bytes of the original
// (zero past its end) followed by the downsampled file from byte 6144.
bool ModelAccepts(const Bytes& original);
size_t ModelTargetSize(const Bytes& original, const Bytes& downsampled);
uint8_t ModelTargetByte(const Bytes& original, const Bytes& downsampled, size_t offset);
// The whole target the model says a repair writes.
Bytes ExpectedTarget(const Bytes& original, const Bytes& downsampled);

// The system's own device that fails every write with "disk full", for a program's
// standard output; no target (on Windows only the null device is written in place).
#ifdef _WIN32
constexpr char kFullDevice[] = "Z:\\dev\\full";
#else
constexpr char kFullDevice[] = "/dev/full";
#endif

// A target on a disk that is full, for as long as the object lives. Natively the
// system's own /dev/full, which fails every write with "disk full" and is written in
// place. On Windows, where only the null device is written in place, a file on a small
// file system of its own (PALVORIN_SMALL_DISK, mounted by tests/ui/with-small-disk.sh)
// that a filler fills: Target() is empty where none could be mounted.
class FullDisk {
 public:
  FullDisk();
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  const std::string& Target() const { return target_; }
  // The failure line of a repair that breaks off there: a device holds part of it, a
  // file is left as it was.
  const char* FailedLine() const;

 private:
  std::string filler_;
  std::string target_;
};

extern const std::vector<std::string> kSuccessLines;
// A rejected job's lines as a RecordingSink logs them, its warning box in its place.
extern const std::vector<std::string> kRejectedLog;
extern const char kFailedLine[];
// The last line of a job whose new file replaced the target, but whose folder's flush
// failed.
extern const char kNotConfirmedLine[];
// The failure line of a device written in place, which holds what reached it.
extern const char kDeviceFailedLine[];

// A gate that blocks a job inside one of its requests until the test opens it.
class Gate {
 public:
  void Open();
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A log that several jobs write into, as the window's log pane is: each line with
// the number of the job that wrote it, in the order they arrived.
struct SharedLog {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> lines;
  // The lines of one job, in their order.
  std::vector<std::string> Of(int job);
};

// Where a job waits, inside that request, until the test opens the gate.
enum class HoldAt { Nowhere, DownsampledPath, Warning, AfterLine };

// How a test wants its job's sink to behave; set before the job starts.
struct JobOptions {
  int job = 0;                           // the job's number in the shared log
  std::shared_ptr<SharedLog> sharedLog;  // when set, every line goes here as well
  HoldAt holdAt = HoldAt::Nowhere;
  std::string holdLine;  // for HoldAt::AfterLine
  std::shared_ptr<Gate> gate;
  // Called on the job's thread after each line is recorded.
  std::function<void(const std::string& line)> onLog;
  // At the job's end, try to hold each file it named (briefly, so off by default).
  bool probeFilesAtEnd = false;
  // Answers BeginReplace with false, as a window that is going does.
  bool endingAtTheReplace = false;
  // Answers StopRequested with true, as sfdfix does once interrupted.
  bool stopRequested = false;
  // Refuses to give this field's path, throwing the stream's error with these words.
  std::optional<PathField> refused;
  std::string refusal;
};

// What one job did, kept by the test after the job lets go of its sink.
struct JobRecord {
  std::mutex mutex;
  std::vector<std::string> fieldsRead;  // "original", "downsampled", "target"
  std::vector<std::string> log;
  std::vector<std::string> warnings;
  std::optional<JobEnd> end;  // as the job told it; unset if it never did
  // For a failure, as the job told it: which file, the error's class, path and reasons.
  std::optional<PathField> failedFile;
  std::string errorClass;
  std::string errorPath;
  int errorCode = 0;
  std::string errorRefusal;
  int endReports = 0;           // how often it told it
  size_t linesAtEnd = 0;        // the log's length when it told it
  bool filesFreeAtEnd = false;  // with probeFilesAtEnd: no file it named was held then
  std::promise<void> released;
  std::promise<void> reachedHold;  // set when the job arrives where it is held
  JobOptions options;

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
  }
};

// The one sink of the core tests: it records what the job asks and how it ends, and
// shows the error box of a failed job as the window does.
class RecordingSink final : public RepairSink {
 public:
  RecordingSink(RepairPaths paths, std::shared_ptr<JobRecord> record)
      : paths_(std::move(paths)), record_(std::move(record)) {}
  ~RecordingSink() override { record_->released.set_value(); }

  std::string ReadPath(PathField field) override;
  void AppendLog(const std::string& line) override;
  void ShowWarning(const std::string& text) override;
  bool BeginReplace() override { return !record_->options.endingAtTheReplace; }
  bool StopRequested() override { return record_->options.stopRequested; }
  void JobEnded(JobEnd end, const JobFailure* failure) override;

 private:
  void HoldIf(HoldAt point);

  RepairPaths paths_;
  std::shared_ptr<JobRecord> record_;
  std::vector<std::string> pathsRead_;
};

// One error box as the job's thread showed it.
struct ShownErrorBox {
  std::string className;
  std::string message;
  std::string text;
};

// Catches the error boxes shown while it lives, in place of real boxes. Recorders
// nest: each one armed sees every box, and each puts back the handler it found.
class ErrorBoxRecorder {
 public:
  ErrorBoxRecorder();
  ~ErrorBoxRecorder();
  ErrorBoxRecorder(const ErrorBoxRecorder&) = delete;
  ErrorBoxRecorder& operator=(const ErrorBoxRecorder&) = delete;
  std::vector<ShownErrorBox> Boxes() const;

 private:
  static void Record(const Exception& error, const std::string& text);

  mutable std::mutex mutex_;
  std::vector<ShownErrorBox> boxes_;
  ErrorBoxRecorder* outer_;
  ErrorBoxHandler previousHandler_;
};

// A started job and its record.
struct StartedJob {
  std::shared_ptr<JobRecord> record;
  std::future<void> released;
  // Waits until the job has ended and released its files and its sink.
  void Wait() { released.wait(); }
  // Lets a job started by StartHeldJob go on from where it waits.
  void Resume() { record->options.gate->Open(); }
};

StartedJob StartJob(const RepairPaths& paths, std::shared_ptr<JobRecord> record = nullptr);
StartedJob StartJob(const RepairPaths& paths, JobOptions options);
// Starts a job that waits at `at` (after the line `line`, for HoldAt::AfterLine) and
// returns once it waits there; Resume lets it go on.
StartedJob StartHeldJob(const RepairPaths& paths, HoldAt at, std::string line = {});
// Starts a job and waits for its end.
std::shared_ptr<JobRecord> RunJob(const RepairPaths& paths);
