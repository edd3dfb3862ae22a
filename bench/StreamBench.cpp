// Times the real repair, RunRepair, with chosen buffer sizes for its streams, to pick
// the stream's buffers, and with or without the replace's flushes, to weigh them. It is
// built over a core with the stream's hooks, so that these come from the command line;
// nothing else differs from the shipped repair.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/errors/Exceptions.h"
#include "platform/files/FileStream.h"
#include "src/Unit2.h"

namespace {

// The sizes from the command line, read by the hook below.
int32_t readBuffer = TFileStream::ReadBufferSize;
int32_t writeBuffer = TFileStream::WriteBufferSize;
bool flushes = true;

// The job's caller: the three paths, no log, and its end.
class BenchSink final : public RepairSink {
 public:
  BenchSink(char** paths) : paths_(paths) {}
  std::string ReadPath(PathField field) override { return paths_[static_cast<int>(field)]; }
  void AppendLog(const std::string&) override {}
  void ShowWarning(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void JobEnded(JobEnd, const JobFailure* failure) override {
    if (failure != nullptr)
      std::fprintf(stderr, "streambench: %s\n", failure->error.Message().c_str());
  }

 private:
  char** paths_;
};

}  // namespace

void BeforeStreamOpen(const std::string&) {}
bool UnnamedNewFilesAllowed() {
  return true;
}
bool ReplaceFlushes() {
  return flushes;
}
bool WriteoutHinted() {
  return true;
}
int32_t StreamBufferSize(StreamMode mode, int32_t) {
  return mode == StreamMode::OpenReadExclusive ? readBuffer : writeBuffer;
}

int main(int argc, char** argv) {
  if (argc != 6 && !(argc == 7 && std::string(argv[6]) == "--no-flush")) {
    std::fputs(
        "Usage: streambench ORIGINAL DOWNSAMPLED TARGET READ-BUFFER WRITE-BUFFER [--no-flush]\n",
        stderr);
    return 2;
  }
  readBuffer = std::atoi(argv[4]);
  writeBuffer = std::atoi(argv[5]);
  flushes = argc == 6;
  const auto started = std::chrono::steady_clock::now();
  BenchSink sink(argv + 1);
  if (RunRepair(sink) != JobEnd::Finished) return 1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("%.4f\n", took.count());
  return 0;
}
