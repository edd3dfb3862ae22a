// POSIX has no share modes. A regular file is held unshared with an exclusive flock() on
// its open file description: the lock belongs to the inode, so a second open of the
// same file fails whatever path names it, in this process or another one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Exceptions.h"
#include "platform/FileHandle.h"
#include "platform/posix/Descriptor.h"

namespace {

struct stat StatusOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) info.st_mode = 0;
  return info;
}

// Only regular files are held: a device such as /dev/null or /dev/full is shared by
// every program, as a Windows device is whatever the share mode.
bool Hold(int fd, const struct stat& info) {
  return !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// A named pipe would make a read wait for a writer, or a write for a reader, for ever.
// Returns 0 for a usable file, else the code that tells why it is refused: a pipe
// cannot be positioned, as the repair must.
int RefusalOf(const struct stat& info) {
  if (info.st_mode == 0) return EIO;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (S_ISFIFO(info.st_mode)) return ESPIPE;
  return 0;
}

// Why the file cannot be held: a lock that someone else has answers EWOULDBLOCK,
// whose own words ("Resource temporarily unavailable") say nothing to a user.
int HoldError() {
  return errno == EWOULDBLOCK ? EBUSY : errno;
}

}  // namespace

FileHandle FileHandle::Open(const std::string& path, Mode mode) {
  if (mode == Mode::ReadExclusive) {
    // O_NONBLOCK: opening a named pipe returns at once instead of waiting for a writer.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) throw EFOpenError(path, errno);
    const struct stat info = StatusOf(fd.Get());
    if (const int refused = RefusalOf(info); refused != 0) throw EFOpenError(path, refused);
    if (!Hold(fd.Get(), info)) throw EFOpenError(path, HoldError());
    return FileHandle(fd.Release());
  }
  // Open without O_TRUNC and empty the file only once the lock is ours, so a file
  // that someone else holds is never changed.
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
  if (fd.Get() < 0) throw EFCreateError(path, errno);
  const struct stat info = StatusOf(fd.Get());
  if (const int refused = RefusalOf(info); refused != 0) throw EFCreateError(path, refused);
  if (!Hold(fd.Get(), info)) throw EFCreateError(path, HoldError());
  // An empty file is left alone: on ext4 a truncate to 0 marks the file for a full
  // writeback at close, which doubles the cost of writing a fresh target.
  if (S_ISREG(info.st_mode) && info.st_size > 0 && ::ftruncate(fd.Get(), 0) != 0)
    throw EFCreateError(path, errno);
  return FileHandle(fd.Release());
}

const int FileHandle::kDiskFull = ENOSPC;

void FileHandle::CloseNative(intptr_t native) noexcept {
  ::close(static_cast<int>(native));  // also drops the lock
}

int64_t FileHandle::ReadOnce(intptr_t native, void* buffer, int64_t count, int& error) noexcept {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(native), buffer, static_cast<size_t>(count));
    if (got >= 0) return got;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

int64_t FileHandle::WriteOnce(intptr_t native, const void* buffer, int64_t count,
                              int& error) noexcept {
  for (;;) {
    const ssize_t put = ::write(static_cast<int>(native), buffer, static_cast<size_t>(count));
    if (put >= 0) return put;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

bool FileHandle::Seek(int64_t position) noexcept {
  return ::lseek(static_cast<int>(native_), static_cast<off_t>(position), SEEK_SET) ==
         static_cast<off_t>(position);
}

int64_t FileHandle::Size() const noexcept {
  struct stat info {};
  if (::fstat(static_cast<int>(native_), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}
