// A file stream over one FileHandle: reads, writes and seeks in 32-bit counts at
// 64-bit positions. Opening fails with EFOpenError or EFCreateError; Read and Write
// never throw, they return what they moved.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileHandle.h"

enum class StreamMode {
  OpenReadExclusive,  // an existing file, read only, unshared
  CreateExclusive,    // created or emptied, read and write, unshared
};

class TFileStream {
 public:
  TFileStream(std::string fileName, StreamMode mode);
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Returns the number of bytes read: fewer than `count` at the end, 0 on an error.
  int32_t Read(void* buffer, int32_t count) noexcept;
  // Returns the number of bytes written: fewer than `count` on an error.
  int32_t Write(const void* buffer, int32_t count) noexcept;
  // Moves to `offset` from the start and returns the new position.
  int64_t Seek(int64_t offset) noexcept;
  int64_t Position() const noexcept { return position_; }
  int64_t Size() const noexcept;
  const std::string& FileName() const noexcept { return fileName_; }

  // Releases the file early; the destructor does the same.
  void Close() noexcept { file_.Close(); }

 private:
  std::string fileName_;
  FileHandle file_;
  int64_t position_ = 0;
};
