#include "platform/files/FileStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__GNUC__) && defined(__i386__)
#include <emmintrin.h>
#endif

#ifdef PALVORIN_STREAM_HOOKS
// Test and benchmark builds only, never a product: the program that links such a core
// defines these. The first may throw or fault before a file is opened, as something
// unforeseen would; the second chooses the buffers of a stream made without a size.
void BeforeStreamOpen(const std::string& fileName);
int32_t StreamBufferSize(StreamMode mode, int32_t standard);
#endif

namespace {

void BeforeOpen(const std::string& fileName) {
#ifdef PALVORIN_STREAM_HOOKS
  BeforeStreamOpen(fileName);
#else
  static_cast<void>(fileName);
#endif
}

std::unique_ptr<TargetFile> MakeTarget(const std::string& fileName, StreamMode mode,
                                       FolderListings* listings) {
  if (mode != StreamMode::CreateExclusive) return nullptr;
  BeforeOpen(fileName);
  return std::make_unique<TargetFile>(fileName, listings);
}

FileHandle OpenInput(const std::string& fileName, StreamMode mode) {
  if (mode != StreamMode::OpenReadExclusive) return FileHandle();
  BeforeOpen(fileName);
  return FileHandle::OpenInput(fileName);
}

// Moves bytes between the caller's block and the buffer. On 32-bit x86 the C
// library's memcpy may predate SSE2 (Wine's does), and the copies are a large part
// of the stream's work, so a plain SSE2 loop does the bulk where the CPU has it.
#if defined(__GNUC__) && defined(__i386__)
__attribute__((target("sse2"))) void CopyBytesSse2(uint8_t* to, const uint8_t* from,
                                                   size_t count) noexcept {
  size_t done = 0;
  for (; done + 64 <= count; done += 64) {
    const auto* in = reinterpret_cast<const __m128i*>(from + done);
    auto* out = reinterpret_cast<__m128i*>(to + done);
    const __m128i a = _mm_loadu_si128(in);
    const __m128i b = _mm_loadu_si128(in + 1);
    const __m128i c = _mm_loadu_si128(in + 2);
    const __m128i d = _mm_loadu_si128(in + 3);
    _mm_storeu_si128(out, a);
    _mm_storeu_si128(out + 1, b);
    _mm_storeu_si128(out + 2, c);
    _mm_storeu_si128(out + 3, d);
  }
  std::memcpy(to + done, from + done, count - done);
}

void CopyBytes(void* to, const void* from, size_t count) noexcept {
  static const bool hasSse2 = __builtin_cpu_supports("sse2");
  if (hasSse2) {
    CopyBytesSse2(static_cast<uint8_t*>(to), static_cast<const uint8_t*>(from), count);
  } else {
    std::memcpy(to, from, count);
  }
}
#else
void CopyBytes(void* to, const void* from, size_t count) noexcept {
  std::memcpy(to, from, count);
}
#endif

int32_t DefaultBufferSize(StreamMode mode) {
  const int32_t standard = mode == StreamMode::OpenReadExclusive ? TFileStream::ReadBufferSize
                                                                 : TFileStream::WriteBufferSize;
#ifdef PALVORIN_STREAM_HOOKS
  return StreamBufferSize(mode, standard);
#else
  return standard;
#endif
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, StreamMode mode)
    : TFileStream(fileName, mode, DefaultBufferSize(mode)) {}

TFileStream::TFileStream(const std::string& fileName, StreamMode mode, FolderListings* listings,
                         StreamBuffers* buffers)
    : TFileStream(fileName, mode, DefaultBufferSize(mode), listings, buffers) {}

TFileStream::TFileStream(const std::string& fileName, StreamMode mode, int32_t bufferSize,
                         FolderListings* listings, StreamBuffers* buffers)
    : target_(MakeTarget(fileName, mode, listings)),
      input_(OpenInput(fileName, mode)),
      file_(target_ ? target_->File() : input_),
      buffers_(buffers),
      capacity_(std::max(bufferSize, 0)),
      writable_(mode == StreamMode::CreateExclusive) {
  if (capacity_ > 0)
    buffer_ = buffers_ != nullptr ? buffers_->Take(capacity_)
                                  : std::make_unique<uint8_t[]>(static_cast<size_t>(capacity_));
  // A target's new file starts empty (a device such as a full disk has no size to
  // ask). An input's size is asked once: held unshared, nobody else should change it,
  // and Unchanged() tells whether somebody did.
  if (!writable_) {
    opened_ = file_.CurrentState();
    size_ = opened_.size;
  }
}

TFileStream::~TFileStream() {
  FlushBuffer();
  if (buffers_ != nullptr && buffer_) buffers_->GiveBack(capacity_, std::move(buffer_));
}

std::unique_ptr<uint8_t[]> StreamBuffers::Take(int32_t size) {
  if (const auto kept = free_.find(size); kept != free_.end() && !kept->second.empty()) {
    std::unique_ptr<uint8_t[]> buffer = std::move(kept->second.back());
    kept->second.pop_back();
    return buffer;
  }
  return std::make_unique<uint8_t[]>(static_cast<size_t>(size));
}

void StreamBuffers::GiveBack(int32_t size, std::unique_ptr<uint8_t[]> buffer) noexcept {
  try {
    free_[size].push_back(std::move(buffer));
  } catch (...) {
    // No room to keep it: the next stream makes its own.
  }
}

bool TFileStream::PlaceHandle(int64_t position) noexcept {
  if (handlePosition_ == position) return true;
  if (!file_.Seek(position)) {
    handlePosition_ = -1;
    return false;
  }
  handlePosition_ = position;
  return true;
}

bool TFileStream::FlushBuffer() noexcept {
  if (!dirty_) return !failed_;
  dirty_ = false;
  const int32_t pending = buffered_;
  buffered_ = 0;
  if (pending == 0) return !failed_;
  if (!PlaceHandle(bufferStart_)) {
    failed_ = true;
    return false;
  }
  const int64_t put = file_.Write(buffer_.get(), pending);
  if (put != pending) {
    failed_ = true;
    handlePosition_ = -1;
    return false;
  }
  handlePosition_ = bufferStart_ + pending;
  return !failed_;
}

bool TFileStream::Flush() noexcept {
  return FlushBuffer();
}

bool TFileStream::ReleaseBuffer() noexcept {
  const bool flushed = FlushBuffer();
  // A pool's buffer goes back at once, for the next movie the worker copies.
  if (buffers_ != nullptr && buffer_) buffers_->GiveBack(capacity_, std::move(buffer_));
  buffer_.reset();
  capacity_ = 0;
  return flushed;
}

TargetFile::Outcome TFileStream::Replace() noexcept {
  if (const TargetFile::Outcome installed = Install();
      installed.failed != TargetFile::Failed::Nothing)
    return installed;
  return SyncFolder();
}

TargetFile::Outcome TFileStream::Install() noexcept {
  if (const TargetFile::Outcome ready = Ready(); ready.failed != TargetFile::Failed::Nothing)
    return ready;
  return target_ ? target_->Install() : TargetFile::Outcome{};
}

TargetFile::Outcome TFileStream::Ready() noexcept {
  if (!target_) return {};
  if (!FlushBuffer())
    return {TargetFile::Failed::Flush, file_.LastError() != 0 ? file_.LastError() : -1};
  return target_->Ready();
}

TargetFile::Outcome TFileStream::SyncFolder() noexcept {
  return target_ ? target_->SyncFolder() : TargetFile::Outcome{};
}

std::string TFileStream::FolderKey() const {
  return target_ ? target_->FolderKey() : std::string();
}

bool TFileStream::Close() noexcept {
  const bool flushed = FlushBuffer();
  if (target_) {
    target_->Close();
  } else {
    file_.Close();
  }
  return flushed;
}

int32_t TFileStream::Read(void* buffer, int32_t count) noexcept {
  if (count <= 0 || !file_.IsOpen()) return 0;
  // Written bytes go out first, so the read sees them; a failure stays in failed_.
  if (dirty_) FlushBuffer();
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;

  if (position_ >= bufferStart_ && position_ < bufferStart_ + buffered_) {
    const auto offset = static_cast<int32_t>(position_ - bufferStart_);
    done = std::min(count, buffered_ - offset);
    CopyBytes(out, buffer_.get() + offset, static_cast<size_t>(done));
    position_ += done;
    if (done == count) return done;
  }

  if (!PlaceHandle(position_)) return done;
  const int32_t rest = count - done;
  if (rest >= capacity_) {
    // As large as the buffer: straight into the caller's memory.
    buffered_ = 0;
    const int64_t got = file_.Read(out + done, rest);
    if (got <= 0) return done;
    position_ += got;
    handlePosition_ = position_;
    return done + static_cast<int32_t>(got);
  }
  const int64_t got = file_.Read(buffer_.get(), capacity_);
  bufferStart_ = position_;
  buffered_ = got > 0 ? static_cast<int32_t>(got) : 0;
  handlePosition_ = got >= 0 ? position_ + got : -1;
  const int32_t taken = std::min(rest, buffered_);
  CopyBytes(out + done, buffer_.get(), static_cast<size_t>(taken));
  position_ += taken;
  return done + taken;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) noexcept {
  if (count <= 0 || failed_ || !writable_ || !file_.IsOpen()) return 0;
  if (dirty_ && int64_t{buffered_} + count > capacity_ && !FlushBuffer()) return 0;

  if (count >= capacity_) {
    // As large as the buffer: straight from the caller's memory. Nothing is
    // buffered here: what was pending has just been flushed.
    dirty_ = false;
    buffered_ = 0;
    if (!PlaceHandle(position_)) {
      failed_ = true;
      return 0;
    }
    const int64_t put = file_.Write(buffer, count);
    if (put != count) {
      failed_ = true;
      handlePosition_ = -1;
    } else {
      handlePosition_ = position_ + put;
    }
    if (put <= 0) return 0;
    position_ += put;
    size_ = std::max(size_, position_);
    return static_cast<int32_t>(put);
  }

  if (!dirty_) {
    // Read-ahead bytes are dropped: the buffer now gathers writes from here.
    dirty_ = true;
    bufferStart_ = position_;
    buffered_ = 0;
  }
  CopyBytes(buffer_.get() + buffered_, buffer, static_cast<size_t>(count));
  buffered_ += count;
  position_ += count;
  size_ = std::max(size_, position_);
  return count;
}

int64_t TFileStream::Seek(int64_t offset) noexcept {
  if (offset < 0 || offset == position_ || !file_.IsOpen()) return position_;
  // Pending writes go to where they belong before the position leaves them; read
  // ahead bytes stay, so a seek inside them costs nothing. The handle follows lazily
  // at the next call that needs it.
  if (dirty_) FlushBuffer();
  position_ = offset;
  return position_;
}
