/*
 * Narrows FileHandle's 64-bit results to counts that are never negative, and tracks the position
 * itself, by the bytes really moved.
 */
#include "platform/FileStream.h"

#include <utility>

namespace {

FileHandle::Mode HandleMode(StreamMode mode) {
  return mode == StreamMode::OpenReadExclusive ? FileHandle::Mode::ReadExclusive
                                               : FileHandle::Mode::CreateExclusive;
}

}  // namespace

// The file is opened through fileName_, which must stay declared before file_: the parameter is
// already moved from.
TFileStream::TFileStream(std::string fileName, StreamMode mode)
    : fileName_(std::move(fileName)), file_(FileHandle::Open(fileName_, HandleMode(mode))) {}

int32_t TFileStream::Read(void* buffer, int32_t count) noexcept {
  if (count <= 0) return 0;
  const int64_t got = file_.Read(buffer, count);
  if (got <= 0) return 0;
  position_ += got;
  // Fits, since got never exceeds count.
  return static_cast<int32_t>(got);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) noexcept {
  if (count <= 0) return 0;
  const int64_t put = file_.Write(buffer, count);
  if (put <= 0) return 0;
  position_ += put;
  return static_cast<int32_t>(put);
}

int64_t TFileStream::Seek(int64_t offset) noexcept {
  // A negative or refused offset leaves position_ unchanged, so callers detect failure by
  // comparing the result.
  if (offset >= 0 && file_.Seek(offset)) position_ = offset;
  return position_;
}

int64_t TFileStream::Size() const noexcept { return file_.Size(); }
