// The new file on POSIX: made unnamed (O_TMPFILE) where the file system allows it, else
// under a hidden name of ours; held from the instant it exists by an OFD write lock on
// its first byte, the range that Wine's LockFileEx maps to a POSIX record lock, so that
// sfdfix here and sfdfix.exe under Wine see each other's unfinished files; discarded
// unless it replaced the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors/Exceptions.h"
#include "platform/files/HiddenNames.h"
#include "platform/files/Hold_posix.h"
#include "platform/files/TargetFile.h"
#include "platform/files/TargetPlace_posix.h"

#ifdef PALVORIN_STREAM_HOOKS
// Test builds only: false makes new files take the hidden name from the start, as on a
// file system without O_TMPFILE.
bool UnnamedNewFilesAllowed();
#endif

namespace target {

namespace {

constexpr char kProcFd[] = "/proc/self/fd/";

// A write lock on byte 0 of a file, the range of a new file's hold.
struct flock FirstByteLock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return lock;
}

// The new file's hold: held unshared as every file of the job is (Hold.h), and an OFD
// write lock on byte 0, which belongs to the open file description and goes with its
// last descriptor. ReasonInUse when someone holds it.
int HoldNewFile(int fd) {
  if (const int refused = HoldUnshared(fd); refused != 0) return refused;
  struct flock lock = FirstByteLock();
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return ReasonInUse;
  // A file system without record locks (NFS mounted nolock, some FUSE ones) still has
  // the unshared hold.
  return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP ? 0 : errno;
}

// Whether a link can be given to an unnamed file here: through /proc/self/fd.
bool ProcFdAvailable() {
  return ::access(kProcFd, X_OK) == 0;
}

// A hidden name of ours made exclusively and held from the instant it exists; invalid
// with `error` set when none could be had.
Descriptor MakeHiddenName(TargetPlace& place, mode_t mode, std::string& hidden, int& error) {
  for (int tries = 0; tries < 100; ++tries) {
    hidden = HiddenNameFor(place.name, place.longestName, UniqueLetters());
    Descriptor fd(::openat(place.folder.Get(), hidden.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.Valid()) {
      if (errno == EEXIST) continue;
      error = errno;
      return Descriptor();
    }
    // Another job's sweep may take the name in the instant before the lock: it then
    // removes it, and another name is tried.
    if (const int refused = HoldNewFile(fd.Get()); refused != 0) {
      if (refused == ReasonInUse) continue;
      ::unlinkat(place.folder.Get(), hidden.c_str(), 0);
      error = refused;
      return Descriptor();
    }
    struct stat made {};
    struct stat named {};
    if (::fstat(fd.Get(), &made) == 0 &&
        ::fstatat(place.folder.Get(), hidden.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(made, named))
      return fd;
  }
  error = EEXIST;
  return Descriptor();
}

}  // namespace

// Whether anybody holds byte 0 of `fd`'s file, as HoldNewFile or Wine's LockFileEx does.
bool NewFileHeld(int fd) {
  struct flock lock = FirstByteLock();
  return ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// The name under /proc of the file behind `fd`: a link to it that needs no privilege.
std::string ProcLink(int fd) {
  return kProcFd + std::to_string(fd);
}

// The new file, unnamed where the file system allows it, else under a hidden
// name, which a folder that keeps its names would keep for ever.
Descriptor MakeNewFile(const std::string& path, TargetPlace& place) {
  // An old target's bits are set at the replace; until then only its owner may look.
  const mode_t mode = place.replacesOld ? 0600 : 0666;
#ifdef PALVORIN_STREAM_HOOKS
  const bool unnamed = UnnamedNewFilesAllowed() && ProcFdAvailable();
#else
  const bool unnamed = ProcFdAvailable();
#endif
  int error = 0;
  if (unnamed) {
    Descriptor fd(::openat(place.folder.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (fd.Valid()) {
      if (const int refused = HoldNewFile(fd.Get()); refused != 0)
        throw EFCreateError(path, refused);
      place.unnamed = true;
      return fd;
    }
    // A file system or kernel without O_TMPFILE says so in one of these.
    error = errno;
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL && error != ENOENT)
      throw EFCreateError(path,
                          error == EACCES || error == EPERM ? ReasonFolderNotWritable : error);
  }
  if (place.folderAppendOnly) throw EFCreateError(path, ReasonFolderKeepsNames);
  Descriptor fd = MakeHiddenName(place, mode, place.hidden, error);
  if (!fd.Valid()) {
    place.hidden.clear();
    throw EFCreateError(path, error == EACCES || error == EPERM ? ReasonFolderNotWritable : error);
  }
  if (!place.replacesOld) place.noReplace = LearnNoReplace(place);
  return fd;
}

}  // namespace target

void TargetFile::DiscardNew() noexcept {
  if (!place_->hidden.empty()) ::unlinkat(place_->folder.Get(), place_->hidden.c_str(), 0);
}

int TargetFile::FlushNew() noexcept {
  return ::fsync(static_cast<int>(file_.native_)) == 0 ? 0 : errno;
}
