// Real files for the tests: a fresh temporary folder per test, byte fixtures, and a
// RepairSink that records what a job asks of it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

 private:
  std::filesystem::path path_;
};

std::string Utf8(const std::filesystem::path& path);
std::filesystem::path FromUtf8(const std::string& utf8);

// `size` bytes of a reproducible pattern; `first` replaces the first byte if >= 0.
Bytes Pattern(size_t size, uint32_t seed, int first = -1);
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

// What a correct repair writes: the original's first 12288 bytes, zero-filled when
// it is shorter, then the downsampled file from byte 6144.
Bytes ExpectedTarget(const Bytes& original, const Bytes& downsampled);

extern const std::vector<std::string> kSuccessLines;
extern const char kFailedLine[];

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

// What one job did, kept by the test after the job lets go of its sink.
struct JobRecord {
  std::mutex mutex;
  std::vector<std::string> fieldsRead;  // "original", "downsampled", "target"
  std::vector<std::string> log;
  std::vector<std::string> warnings;
  std::promise<void> released;
  // Set while the job waits in the named request; cleared when it may go on.
  std::shared_ptr<Gate> holdAtDownsampled;
  std::shared_ptr<Gate> holdAtWarning;
  std::promise<void> reachedHold;

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
  }
};

class RecordingSink final : public RepairSink {
 public:
  RecordingSink(RepairPaths paths, std::shared_ptr<JobRecord> record)
      : paths_(std::move(paths)), record_(std::move(record)) {}
  ~RecordingSink() override { record_->released.set_value(); }

  std::string ReadPath(PathField field) override;
  void AppendLog(const std::string& line) override;
  void ShowWarning(const std::string& text) override;

 private:
  RepairPaths paths_;
  std::shared_ptr<JobRecord> record_;
};

// One error box as the job's thread showed it.
struct ShownErrorBox {
  std::string className;
  std::string message;
  std::string text;
};

// Catches the error boxes of the jobs a test starts, in place of real boxes.
class ErrorBoxRecorder {
 public:
  ErrorBoxRecorder();
  ~ErrorBoxRecorder();
  std::vector<ShownErrorBox> Boxes() const;
};

// A started job and its record.
struct StartedJob {
  std::shared_ptr<JobRecord> record;
  std::future<void> released;
  // Waits until the job has ended and released its files and its sink.
  void Wait() { released.wait(); }
};

StartedJob StartJob(const RepairPaths& paths, std::shared_ptr<JobRecord> record = nullptr);
// Starts a job and waits for its end.
std::shared_ptr<JobRecord> RunJob(const RepairPaths& paths);
