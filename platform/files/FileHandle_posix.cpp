// Inputs on POSIX: a regular one is held unshared (Hold.h), so a second open of the same
// file fails whatever path names it, in this process or another one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors/Exceptions.h"
#include "platform/files/FileHandle.h"
#include "platform/files/Hold_posix.h"
#include "platform/system/Descriptor_posix.h"

#ifdef PALVORIN_STREAM_HOOKS
// Test and benchmark builds only: false leaves a target's bytes to its flush alone, so
// that a crash test sees a flush that is missing. A product always starts the writeout.
bool WriteoutHinted();
#endif

namespace {

bool HintsWriteout() {
#ifdef PALVORIN_STREAM_HOOKS
  return WriteoutHinted();
#else
  return true;
#endif
}

struct stat StatusOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) info.st_mode = 0;
  return info;
}

// Only regular files are held: the null device is shared by every program, as a
// Windows device is whatever the share mode.
int Hold(int fd, const struct stat& info) {
  return S_ISREG(info.st_mode) ? HoldUnshared(fd) : 0;
}

// Returns 0 for a usable input, else the code that tells why it is refused. A named
// pipe cannot be positioned, as the repair must, and would make a read wait for a
// writer; a device other than the null device is no movie: /dev/zero never ends,
// /dev/urandom is noise, a terminal waits for its keyboard.
int RefusalOf(const struct stat& info) {
  if (info.st_mode == 0) return EIO;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return ESPIPE;
  if (S_ISCHR(info.st_mode) && info.st_rdev != makedev(1, 3)) return ReasonDevice;
  return 0;
}

}  // namespace

int HoldUnshared(int fd) noexcept {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? ReasonInUse : errno;
}

FileHandle FileHandle::OpenInput(const std::string& path) {
  // O_NONBLOCK: opening a named pipe returns at once instead of waiting for a writer.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) throw EFOpenError(path, errno);
  const struct stat info = StatusOf(fd.Get());
  if (const int refused = RefusalOf(info); refused != 0) throw EFOpenError(path, refused);
  if (const int refused = Hold(fd.Get(), info); refused != 0) throw EFOpenError(path, refused);
  return FileHandle(fd.Release());
}

FileHandle::State FileHandle::CurrentState() const noexcept {
  const struct stat info = StatusOf(static_cast<int>(native_));
  State state;
  state.volume = static_cast<uint64_t>(info.st_dev);
  state.index = static_cast<uint64_t>(info.st_ino);
  state.size = info.st_mode == 0 ? -1 : static_cast<int64_t>(info.st_size);
  state.changed = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  state.metadataChanged =
      static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return state;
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
    if (put > 0 && HintsWriteout()) {
      // Only targets are written, and a target is flushed before its replace: its bytes
      // start for the disk now, while the copy goes on, so that little is left to the
      // flush. A hint only; a device or a file system without it ignores it.
      ::sync_file_range(static_cast<int>(native), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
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
