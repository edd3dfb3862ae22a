/*
 * Supplies the core tests with temporary folders, byte fixtures, a model of the repaired target,
 * and a way to run a repair job on its own thread and watch it. StartJob hands the thread a
 * RecordingSink, which answers the job's requests from the JobOptions and notes what happens in a
 * JobRecord shared with the test. The options must be complete before the start, as the sink reads
 * them without a lock; the notes are written under the record's mutex. The sink's destructor
 * fulfils the `released` promise, which is what StartedJob::Wait() waits for. Error boxes go
 * separately, to a process-wide chain of ErrorBoxRecorders.
 */
#include "core/TestFiles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/errors/ErrorBox.h"
#include "platform/errors/Exceptions.h"
#include "platform/files/FileStream.h"

namespace fs = std::filesystem;

const std::vector<std::string> kSuccessLines = {
    "Verifing SFD",
    "Rearranging Header.",
    "Header rearranged and fixed",
    "Please wait, creating fixed SFD.",
    "Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy it.",
};
// "<warning box>" must stay the very text RecordingSink::ShowWarning puts into the log.
const std::vector<std::string> kRejectedLog = {"Verifing SFD", "<warning box>",
                                               "SFD file not valid."};
const char kFailedLine[] = "Fixing failed, the target was left as it was.";
const char kNotConfirmedLine[] =
    "Fixing failed, the target was replaced by the whole repair, but the system could not "
    "confirm it is on the disk.";
const char kDeviceFailedLine[] = "Fixing failed, the fixed SFD is incomplete.";

#ifdef _WIN32
FullDisk::FullDisk() {
  // Read wide: the narrow environment is in the ANSI code page, which a folder's name
  // beyond ASCII does not survive.
  const wchar_t* disk = _wgetenv(L"PALVORIN_SMALL_DISK");
  // Both names stay empty here, so Target() is empty and the destructor has nothing to remove.
  if (disk == nullptr || *disk == L'\0') return;
  const std::string folder = fs::path(disk).u8string();
  filler_ = folder + "\\filler";
  // Written until the disk takes no more.
  std::ofstream filler(FromUtf8(filler_), std::ios::binary);
  // Each 64 KiB block is flushed at once, so that a full disk shows in the stream's state and ends
  // the loop instead of hiding in the buffer.
  const std::vector<char> block(64 * 1024, 'F');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
  }
  target_ = folder + "\\full.sfd";
}

FullDisk::~FullDisk() {
  std::error_code ignored;
  if (!filler_.empty()) fs::remove(FromUtf8(filler_), ignored);
}

const char* FullDisk::FailedLine() const {
  return kFailedLine;
}
#else
FullDisk::FullDisk() : target_("/dev/full") {}

FullDisk::~FullDisk() = default;

const char* FullDisk::FailedLine() const {
  return kDeviceFailedLine;
}
#endif

std::string Utf8(const fs::path& path) {
  return path.u8string();
}
#ifdef _WIN32
// "/tmp/a.sfd" becomes "Z:\tmp\a.sfd". Slashes are turned only in a path that starts with one.
std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = FromUtf8(path).wstring();
  if (!wide.empty() && wide[0] == L'/') {
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    wide = L"Z:" + wide;
  }
  return wide;
}
#endif

fs::path FromUtf8(const std::string& utf8) {
  return fs::u8path(utf8);
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("palvorin-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    // create_directory returns false for a folder that is already there, so a name in use leads to
    // another try and no two TempDirs share a folder; a real error throws.
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  return Utf8(path_ / FromUtf8(name));
}

RepairPaths TempDir::JobPaths() const {
  return {File("original.sfd"), File("downsampled.sfd"), File("fixed.sfd")};
}

std::vector<std::string> EntriesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(Utf8(entry.path().filename()));
  // A directory is iterated in no particular order; sorting lets a test compare the names with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string LackOfRoom(const fs::path& folder, std::uintmax_t bytes) {
  constexpr std::uintmax_t kMargin = std::uintmax_t{512} << 20;
  std::error_code error;
  const fs::space_info space = fs::space(folder, error);
  // Room that cannot be measured counts as lacking, so the test is skipped with the system's
  // reason.
  if (error) return "the free room of " + Utf8(folder) + " is unknown: " + error.message();
  if (space.available >= bytes + kMargin) return "";
  // Shown in whole MiB, rounded down: 1 GiB of `bytes` with the 512 MiB margin reads "needs 1536
  // MiB".
  return "needs " + std::to_string((bytes + kMargin) >> 20) + " MiB free in " + Utf8(folder) +
         ", has " + std::to_string(space.available >> 20) + " MiB";
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform; each
// byte is the low eight bits of one draw.
Bytes Pattern(size_t size, uint32_t seed, int first) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  if (first >= 0 && size > 0) bytes[0] = static_cast<uint8_t>(first);
  return bytes;
}

Bytes MoviePattern(size_t size, uint32_t seed) {
  Bytes bytes = Pattern(size, seed, 'S');
  constexpr size_t kBody = 6144;
  constexpr uint8_t kPackStart[] = {0x00, 0x00, 0x01, 0xBA};
  // The start code needs all four of its bytes inside the pattern: 6148 bytes have it, 6147 do
  // not.
  if (size >= kBody + sizeof kPackStart)
    std::copy(std::begin(kPackStart), std::end(kPackStart), bytes.begin() + kBody);
  return bytes;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(FromUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path);
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(FromUtf8(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// The layout's own numbers, kept apart from the job's constants on purpose.
constexpr size_t kHeaderRegion = 12288;
constexpr size_t kSkippedPart = 6144;
constexpr uint8_t kMarker = 'S';

}  // namespace

bool ModelAccepts(const Bytes& original) {
  return !original.empty() && original[0] == kMarker;
}

size_t ModelTargetSize(const Bytes& original, const Bytes& downsampled) {
  if (!ModelAccepts(original)) return 0;
  // Compared before subtracting, as size_t would wrap below zero. A downsampled file of 10000
  // bytes gives a body of 3856 and a target of 16144; one of 6144 or less gives the 12288 header
  // bytes alone.
  const size_t body = downsampled.size() > kSkippedPart ? downsampled.size() - kSkippedPart : 0;
  return kHeaderRegion + body;
}

// `offset` must be below ModelTargetSize(), since the body is read without a bounds check. Offset
// 12288 is the first body byte and comes from downsampled[6144].
uint8_t ModelTargetByte(const Bytes& original, const Bytes& downsampled, size_t offset) {
  if (offset < kHeaderRegion) return offset < original.size() ? original[offset] : 0;
  return downsampled[offset - kHeaderRegion + kSkippedPart];
}

Bytes ExpectedTarget(const Bytes& original, const Bytes& downsampled) {
  Bytes target(ModelTargetSize(original, downsampled));
  for (size_t offset = 0; offset < target.size(); ++offset)
    target[offset] = ModelTargetByte(original, downsampled, offset);
  return target;
}

void Gate::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

// The gate never closes again, so a Wait() that comes after Open() returns at once.
void Gate::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return open_; });
}

std::vector<std::string> SharedLog::Of(int job) {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> result;
  for (const auto& [from, line] : lines)
    if (from == job) result.push_back(line);
  return result;
}

// Must be called with no lock held, so that the test can read the record while the job waits. The
// promise can be set only once: a second arrival at the hold point would throw, so a held line
// must be one the job logs once. Any hold needs a gate in the options.
void RecordingSink::HoldIf(HoldAt point) {
  const JobOptions& options = record_->options;
  if (options.holdAt != point) return;
  record_->reachedHold.set_value();
  options.gate->Wait();
}

std::string RecordingSink::ReadPath(PathField field) {
  // Indexed by the value of PathField, so the order here must follow that enum.
  static const char* const names[] = {"original", "downsampled", "target"};
  {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->fieldsRead.push_back(names[static_cast<int>(field)]);
  }
  // Noted before a refusal is thrown, so JobEnded probes refused paths too.
  pathsRead_.push_back(paths_.Of(field));
  if (field == PathField::Downsampled) HoldIf(HoldAt::DownsampledPath);
  const JobOptions& options = record_->options;
  if (options.refused == field) {
    if (field == PathField::Target) throw EFCreateError(paths_.Of(field), options.refusal);
    throw EFOpenError(paths_.Of(field), options.refusal);
  }
  return paths_.Of(field);
}

void RecordingSink::AppendLog(const std::string& line) {
  const JobOptions& options = record_->options;
  {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->log.push_back(line);
  }
  if (options.sharedLog) {
    std::lock_guard<std::mutex> lock(options.sharedLog->mutex);
    options.sharedLog->lines.emplace_back(options.job, line);
  }
  // Both mutexes are released by now, so the callback may call the record's Log() without
  // deadlock. It also runs before the hold, so its work is done when StartHeldJob returns.
  if (options.onLog) options.onLog(line);
  if (line == options.holdLine) HoldIf(HoldAt::AfterLine);
}

void RecordingSink::ShowWarning(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->warnings.push_back(text);
    record_->log.push_back("<warning box>");
  }
  HoldIf(HoldAt::Warning);
}

void RecordingSink::JobEnded(JobEnd end, const JobFailure* failure) {
  // The job must have let go of every file it opened before it says it is over.
  bool filesFree = true;
  if (record_->options.probeFilesAtEnd)
    for (const std::string& path : pathsRead_) {
      try {
        // The probe closes at the end of each try, so a path that was read twice does not block
        // itself.
        TFileStream probe(path, StreamMode::OpenReadExclusive);
      } catch (const EFOpenError& refused) {
        // Free unless it exists and is held: a path that never opened is no file, and a
        // device (a full disk) is never held.
        std::error_code ignored;
        filesFree =
            filesFree && (refused.Code() == ReasonDevice || !fs::exists(FromUtf8(path), ignored));
      }
    }
  {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->end = end;
    ++record_->endReports;
    // A log longer than this later on means that the job wrote lines after reporting its end.
    record_->linesAtEnd = record_->log.size();
    record_->filesFreeAtEnd = filesFree;
    if (failure != nullptr) {
      record_->failedFile = failure->file;
      record_->errorClass = failure->error.ClassName();
      record_->errorPath = failure->error.FileName();
      record_->errorCode = failure->error.Code();
      record_->errorRefusal = failure->error.Refusal();
    }
  }
  // Shown after the record is complete and its mutex released, as the handler is code of its own.
  if (failure != nullptr) ShowErrorBox(failure->error);
}

namespace {

// Guards the chain from innermostRecorder through each outer_, and the handler changes that go
// with it.
std::mutex recordersMutex;
ErrorBoxRecorder* innermostRecorder = nullptr;

}  // namespace

ErrorBoxRecorder::ErrorBoxRecorder() {
  std::lock_guard<std::mutex> lock(recordersMutex);
  outer_ = innermostRecorder;
  innermostRecorder = this;
  previousHandler_ = SetErrorBoxHandler(Record);
}

// Recorders must go in the reverse order of their making, as this one's outer_ becomes the head of
// the chain. For a nested recorder the handler put back is Record again, so the outer one goes on
// catching boxes.
ErrorBoxRecorder::~ErrorBoxRecorder() {
  std::lock_guard<std::mutex> lock(recordersMutex);
  innermostRecorder = outer_;
  SetErrorBoxHandler(previousHandler_);
}

void ErrorBoxRecorder::Record(const Exception& error, const std::string& text) {
  // Held for the whole walk, so that no recorder can finish its destructor while it is being
  // visited. The order is this mutex first, then a recorder's own; Boxes() takes only the latter.
  std::lock_guard<std::mutex> lock(recordersMutex);
  for (ErrorBoxRecorder* recorder = innermostRecorder; recorder != nullptr;
       recorder = recorder->outer_) {
    std::lock_guard<std::mutex> boxesLock(recorder->mutex_);
    recorder->boxes_.push_back({error.ClassName(), error.Message(), text});
  }
}

std::vector<ShownErrorBox> ErrorBoxRecorder::Boxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

StartedJob StartJob(const RepairPaths& paths, JobOptions options) {
  auto record = std::make_shared<JobRecord>();
  record->options = std::move(options);
  return StartJob(paths, std::move(record));
}

StartedJob StartHeldJob(const RepairPaths& paths, HoldAt at, std::string line) {
  JobOptions options;
  options.holdAt = at;
  options.holdLine = std::move(line);
  options.gate = std::make_shared<Gate>();
  auto record = std::make_shared<JobRecord>();
  record->options = std::move(options);
  // Taken before the record is moved into StartJob, which leaves `record` null here.
  auto reached = record->reachedHold.get_future();
  StartedJob job = StartJob(paths, std::move(record));
  // The job must really come to the hold point: if it ends earlier, or never logs `line`, this
  // wait has no end, because job.record keeps the unfulfilled promise alive.
  reached.wait();
  return job;
}

StartedJob StartJob(const RepairPaths& paths, std::shared_ptr<JobRecord> record) {
  if (!record) record = std::make_shared<JobRecord>();
  // One record serves one job: a second get_future() on the same promise throws.
  StartedJob job{record, record->released.get_future()};
  // No copy of the sink is kept here, so its destructor runs, and Wait() returns, once the job's
  // side lets go of it.
  TThread::Create<Extraer>(std::make_shared<RecordingSink>(paths, record));
  return job;
}

std::shared_ptr<JobRecord> RunJob(const RepairPaths& paths) {
  StartedJob job = StartJob(paths);
  job.Wait();
  // The job's sink is gone by now, so the caller may read the record's fields without its mutex.
  return job.record;
}
