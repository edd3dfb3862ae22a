#include "core/TestFiles.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/ErrorBox.h"
#include "platform/Exceptions.h"

namespace fs = std::filesystem;

const std::vector<std::string> kSuccessLines = {
    "Verifing SFD",
    "Rearranging Header.",
    "Header rearranged and fixed",
    "Please wait, creating fixed SFD.",
    "Fixing finished succesfully. SFD rearranged and fixed! ;) enjoy it.",
};
const char kFailedLine[] = "Fixing failed, the fixed SFD is incomplete.";

std::string Utf8(const fs::path& path) {
  return path.u8string();
}
fs::path FromUtf8(const std::string& utf8) {
  return fs::u8path(utf8);
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("palvorin-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  return Utf8(path_ / FromUtf8(name));
}

Bytes Pattern(size_t size, uint32_t seed, int first) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  if (first >= 0 && size > 0) bytes[0] = static_cast<uint8_t>(first);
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

Bytes ExpectedTarget(const Bytes& original, const Bytes& downsampled) {
  const size_t header = static_cast<size_t>(HeaderSize);
  const size_t skip = std::min(downsampled.size(), static_cast<size_t>(SkipSize));
  // Sized once and filled in place: GCC 12 at -O2 takes an insert past the header for
  // an out-of-bounds copy (-Warray-bounds).
  Bytes target(header + downsampled.size() - skip, 0);
  std::copy_n(original.begin(), std::min(original.size(), header), target.begin());
  std::copy(downsampled.begin() + static_cast<std::ptrdiff_t>(skip), downsampled.end(),
            target.begin() + static_cast<std::ptrdiff_t>(header));
  return target;
}

void Gate::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

void Gate::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return open_; });
}

std::string RecordingSink::ReadPath(PathField field) {
  static const char* const names[] = {"original", "downsampled", "target"};
  {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->fieldsRead.push_back(names[static_cast<int>(field)]);
  }
  if (field == PathField::Downsampled && record_->holdAtDownsampled) {
    record_->reachedHold.set_value();
    record_->holdAtDownsampled->Wait();
  }
  return paths_.Of(field);
}

void RecordingSink::AppendLog(const std::string& line) {
  std::lock_guard<std::mutex> lock(record_->mutex);
  record_->log.push_back(line);
}

void RecordingSink::ShowWarning(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->warnings.push_back(text);
    record_->log.push_back("<warning box>");
  }
  if (record_->holdAtWarning) {
    record_->reachedHold.set_value();
    record_->holdAtWarning->Wait();
  }
}

namespace {

std::mutex boxesMutex;
std::vector<ShownErrorBox> boxes;

void RecordBox(const Exception& error, const std::string& text) {
  std::lock_guard<std::mutex> lock(boxesMutex);
  boxes.push_back({error.ClassName(), error.Message(), text});
}

}  // namespace

ErrorBoxRecorder::ErrorBoxRecorder() {
  std::lock_guard<std::mutex> lock(boxesMutex);
  boxes.clear();
  SetErrorBoxHandler(RecordBox);
}

ErrorBoxRecorder::~ErrorBoxRecorder() {
  SetErrorBoxHandler(nullptr);
}

std::vector<ShownErrorBox> ErrorBoxRecorder::Boxes() const {
  std::lock_guard<std::mutex> lock(boxesMutex);
  return boxes;
}

StartedJob StartJob(const RepairPaths& paths, std::shared_ptr<JobRecord> record) {
  if (!record) record = std::make_shared<JobRecord>();
  StartedJob job{record, record->released.get_future()};
  TThread::Create<Extraer>(std::make_shared<RecordingSink>(paths, record));
  return job;
}

std::shared_ptr<JobRecord> RunJob(const RepairPaths& paths) {
  StartedJob job = StartJob(paths);
  job.Wait();
  return job.record;
}
