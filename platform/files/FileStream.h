// A file stream over one FileHandle: reads, writes and seeks in 32-bit counts at
// 64-bit positions. Opening fails with EFOpenError or EFCreateError; Read and Write
// never throw, they return what they moved.
//
// The stream buffers underneath: reads come from a read-ahead buffer and writes
// gather in a write-behind buffer (one buffer, used one way at a time), so a caller
// that moves a few KiB per call costs the system one call per buffer. Position and
// Size are what an unbuffered stream would show. A write that fails, also one that
// fails later when the buffer goes to the file, is kept: Flush() and every later
// Write report it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/FileHandle.h"
#include "platform/files/TargetFile.h"

enum class StreamMode {
  OpenReadExclusive,  // an existing file, read only, unshared
  // A target: a new file, written unshared, that takes the target's place only at
  // Replace() (files/TargetFile.h). A stream closed before that leaves the target as it was.
  CreateExclusive,
};

// The buffers of the streams of one repair at a time, kept from one repair to the next,
// so that a worker of a batch makes them once: a stream takes one at its open and gives
// it back at its end. A buffer handed on holds whatever the last stream left in it, and
// a stream reads no byte of its buffer that it did not put there. Used by one thread.
class StreamBuffers {
 public:
  StreamBuffers() = default;
  StreamBuffers(const StreamBuffers&) = delete;
  StreamBuffers& operator=(const StreamBuffers&) = delete;

  // A buffer of `size` bytes: one given back earlier, else a new one.
  std::unique_ptr<uint8_t[]> Take(int32_t size);
  // Keeps `buffer`, of `size` bytes, for the next stream; one it has no room for goes.
  void GiveBack(int32_t size, std::unique_ptr<uint8_t[]> buffer) noexcept;

 private:
  std::map<int32_t, std::vector<std::unique_ptr<uint8_t[]>>> free_;
};

class TFileStream {
 public:
  // Measured with the repair's 2048-byte calls (bench/StreamBench.cpp), warm cache.
  // On Linux, writes of 512 KiB into fresh page cache were faster than 64 KiB ones,
  // while the read size hardly mattered; together they keep the process under
  // 4 MiB. Under Wine 1 MiB both ways was fastest; larger buffers fall out of
  // the processor's cache and get slower again.
#ifdef _WIN32
  static constexpr int32_t ReadBufferSize = 1024 * 1024;
  static constexpr int32_t WriteBufferSize = 1024 * 1024;
#else
  static constexpr int32_t ReadBufferSize = 128 * 1024;
  static constexpr int32_t WriteBufferSize = 512 * 1024;
#endif

  // The buffer suited to the mode: ReadBufferSize for an input, WriteBufferSize for a
  // file that is created.
  TFileStream(const std::string& fileName, StreamMode mode);
  // A buffer of `bufferSize` bytes; 0 sends every call straight to the file. The buffer
  // comes from `buffers` and goes back there, when given; else it is the stream's own.
  TFileStream(const std::string& fileName, StreamMode mode, int32_t bufferSize,
              FolderListings* listings = nullptr, StreamBuffers* buffers = nullptr);
  // A target whose leftovers are looked for in `listings` (TargetFile), or null.
  TFileStream(const std::string& fileName, StreamMode mode, FolderListings* listings,
              StreamBuffers* buffers = nullptr);
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  // Flushes what is still buffered, as a last resort: a failure here cannot be
  // reported, so callers that care call Flush() first.
  ~TFileStream();

  // Returns the number of bytes read: fewer than `count` at the end, 0 on an error.
  int32_t Read(void* buffer, int32_t count) noexcept;
  // Returns the number of bytes accepted: fewer than `count` on an error, and 0 once
  // buffered bytes could not be written.
  int32_t Write(const void* buffer, int32_t count) noexcept;
  // Moves to `offset` from the start and returns the new position.
  int64_t Seek(int64_t offset) noexcept;
  int64_t Position() const noexcept {
    return position_;
  }
  // Known without asking the system: the file is held unshared, so only this stream
  // changes it.
  int64_t Size() const noexcept {
    return size_;
  }

  // Hands the buffered bytes to the file. False if they, or any bytes accepted
  // before, could not be written.
  bool Flush() noexcept;
  // Flush(), then lets go of the buffer: from then on every call goes straight to the
  // file (a finished target that waits to be put in place holds none).
  bool ReleaseBuffer() noexcept;

  // For a target: flushes, then puts the new file in the target's place (TargetFile).
  // Says which step failed, with the system's reason: the write error of a flush, or
  // why the target could not be replaced. The file stays held until it is closed.
  TargetFile::Outcome Replace() noexcept;
  // Replace() in its two steps, as TargetFile::Install and TargetFile::SyncFolder take
  // them; FolderKey() tells which installs one sync covers.
  TargetFile::Outcome Install() noexcept;
  // Install()'s steps before the rename (TargetFile::Ready), on any thread.
  TargetFile::Outcome Ready() noexcept;
  TargetFile::Outcome SyncFolder() noexcept;
  std::string FolderKey() const;
  // For a target: the bytes free where its new file is (TargetFile::FreeSpace); -1 for
  // an input, or when unknown.
  int64_t FreeSpace() const noexcept {
    return target_ ? target_->FreeSpace() : -1;
  }
  // For a target: true for a device written where it is (TargetFile::InPlace).
  bool WritesInPlace() const noexcept {
    return target_ && target_->InPlace();
  }
  // For a target: true when an old file is there for the new one to replace.
  bool ReplacesAFile() const noexcept {
    return target_ && target_->ReplacesAFile();
  }

  // For an input: false when another program changed the file since it was opened,
  // which an unshared open does not prevent everywhere (POSIX locks only advise).
  bool Unchanged() const noexcept {
    return file_.CurrentState() == opened_;
  }

  // Flushes and releases the file early; the destructor does the same. Returns what
  // Flush() returned. A target that was not replaced is discarded.
  bool Close() noexcept;

  // The system's code of the last read or write of the file that failed; 0 if none.
  int LastError() const noexcept {
    return file_.LastError();
  }

 private:
  // Writes the write-behind buffer out; false (and failed_ set) if it did not all go.
  bool FlushBuffer() noexcept;
  // Moves the handle to `position` unless it is there already.
  bool PlaceHandle(int64_t position) noexcept;

  // A target's new file, or nothing for an input.
  std::unique_ptr<TargetFile> target_;
  FileHandle input_;
  // The file read or written: the input, or the target's new file.
  FileHandle& file_;
  FileHandle::State opened_;  // an input's state when it was opened
  StreamBuffers* buffers_;    // where buffer_ came from and goes back to, or null
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t capacity_ = 0;
  // An input refuses writes at once, as its handle would, rather than at the flush.
  bool writable_ = false;
  // The buffer holds the file's bytes [bufferStart_, bufferStart_ + buffered_): read
  // ahead, or, when dirty_, written behind and still to go to the file. While
  // dirty_, position_ is always bufferStart_ + buffered_.
  int64_t bufferStart_ = 0;
  int32_t buffered_ = 0;
  bool dirty_ = false;
  // Where the handle stands; -1 when unknown (after an error).
  int64_t handlePosition_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
  // Set for good once a write failed: buffered bytes may be lost, and later writes
  // would leave a gap, so the stream accepts nothing more.
  bool failed_ = false;
};
